#pragma once
// An XCB reply owned until the end of its scope (XCB hands replies out to be freed with free()).
#include <cstdlib>
#include <memory>

namespace plat::x11 {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeReply>;

} // namespace plat::x11
