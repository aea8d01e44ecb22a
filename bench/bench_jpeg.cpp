// JPEG decoding as whole processes, for bench/jpeg.sh:
//   bench_jpeg make <folder> <count> [w h]  writes <count> photo-like JPEGs there (4000 x 3000 unless
//                                            a size is given)
//   bench_jpeg decode <scale> <file>...     LoadJPEG of each file into a 24-bit bitmap at the
//                                            scale (0 full, 1 half, 2 quarter, 3 eighth)
//   bench_jpeg memory <scale> <seconds> <warm-up seconds> <file>...
//                                            tjbench's way: each file read into memory, then
//                                            decoded from there as LoadJPEG decodes it (24-bit
//                                            blue-green-red, the library's default DCT and
//                                            upsampling) over and over, warm-up first, then for at
//                                            least <seconds> of wall time; prints the mean wall
//                                            time per decode over the files in microseconds
//   bench_jpeg time <program> <arg>...      runs the program as a child process and prints its
//                                            CPU time (user + system) and wall time in microseconds
#include "core/LoadJpeg.h"
#include "platform/imaging/Picture.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include <chrono>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Detail like a photograph's: smooth shapes, texture at several sizes and sensor noise, so the
// entropy decoding costs what it costs on real pictures.
bool makePicture(const char* path, int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 6.f);
    // Value noise on coarse grids, bilinearly interpolated.
    struct Octave {
        int cell;
        float amplitude;
        std::vector<float> grid;
        int gw, gh;
    };
    std::vector<Octave> octaves;
    for (auto [cell, amplitude] : {std::pair{400, 70.f}, {97, 35.f}, {23, 20.f}, {5, 10.f}}) {
        Octave o{cell, amplitude, {}, width / cell + 2, height / cell + 2};
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        o.grid.resize(size_t(o.gw) * size_t(o.gh) * 3);
        for (float& v : o.grid)
            v = u(rng);
        octaves.push_back(std::move(o));
    }
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    jpeg_compress_struct c {};
    jpeg_error_mgr err {};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float rgb[3] = {110.f + 60.f * float(x) / float(width), 120.f, 140.f - 50.f * float(y) / float(height)};
            for (const Octave& o : octaves) {
                const float fx = float(x) / float(o.cell), fy = float(y) / float(o.cell);
                const int gx = int(fx), gy = int(fy);
                const float tx = fx - float(gx), ty = fy - float(gy);
                for (int k = 0; k < 3; ++k) {
                    auto g = [&](int i, int j) { return o.grid[(size_t(j) * size_t(o.gw) + size_t(i)) * 3 + size_t(k)]; };
                    const float v = (g(gx, gy) * (1 - tx) + g(gx + 1, gy) * tx) * (1 - ty)
                        + (g(gx, gy + 1) * (1 - tx) + g(gx + 1, gy + 1) * tx) * ty;
                    rgb[k] += o.amplitude * v;
                }
            }
            for (int k = 0; k < 3; ++k)
                row[size_t(x) * 3 + size_t(k)] = (unsigned char)std::clamp(rgb[k] + noise(rng), 0.f, 255.f);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "make") == 0) {
        const int count = std::atoi(argv[3]);
        const int width = argc >= 6 ? std::atoi(argv[4]) : 4000, height = argc >= 6 ? std::atoi(argv[5]) : 3000;
        for (int i = 0; i < count; ++i) {
            const QByteArray path = QByteArray(argv[2]) + "/picture" + QByteArray::number(i) + ".jpg";
            if (!makePicture(path.constData(), width, height, unsigned(1234 + i)))
                return 1;
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "decode") == 0) {
        const int scale = std::atoi(argv[2]);
        plat::Bitmap bitmap;
        bitmap.setPixelFormat(plat::PixelFormat::Bit24);
        for (int i = 3; i < argc; ++i) {
            if (!LoadJPEG(&bitmap, QString::fromLocal8Bit(argv[i]), false, scale) || bitmap.width() == 0)
                return 1;
        }
        return 0;
    }
    if (argc >= 6 && std::strcmp(argv[1], "memory") == 0) {
        const int scale = std::atoi(argv[2]);
        const double seconds = std::atof(argv[3]), warmUp = std::atof(argv[4]);
        plat::DecodeOptions options;
        options.byExtension = false;
        options.scaleDenom = (scale >= 1 && scale <= 3) ? (1 << scale) : 1;
        options.layout = plat::PixelLayout::Bgr24;
        using Clock = std::chrono::steady_clock;
        double total = 0;
        for (int i = 5; i < argc; ++i) {
            QFile file(QString::fromLocal8Bit(argv[i]));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray data = file.readAll();
            auto decodeOnce = [&] { return plat::decodePictureData(data, options).ok(); };
            for (const auto end = Clock::now() + std::chrono::duration<double>(warmUp); Clock::now() < end;)
                if (!decodeOnce())
                    return 1;
            long iterations = 0;
            const auto start = Clock::now();
            std::chrono::duration<double> elapsed {};
            do {
                if (!decodeOnce())
                    return 1;
                ++iterations;
                elapsed = Clock::now() - start;
            } while (elapsed.count() < seconds);
            total += elapsed.count() / double(iterations);
        }
        std::printf("%.1f\n", total / double(argc - 5) * 1e6);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "time") == 0) {
        // The child's own CPU time, from the kernel: on a machine shared with other work the
        // wall time mostly measures the other work.
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0)
            return 1;
        int status = 0;
        rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
        const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec
            + usage.ru_stime.tv_usec;
        std::printf("%lld %lld\n", cpu, static_cast<long long>(wall.count()));
        return 0;
    }
    std::fprintf(stderr, "usage: bench_jpeg make <folder> <count> | decode <scale> <file>...\n");
    return 2;
}
