#include "core/PivoraOptions.h"

TPivoraOptions PivoraOptions;
