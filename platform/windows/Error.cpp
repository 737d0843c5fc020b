// The platform failure type of the seam (plat/Types.h) in the product DLL: its key function
// lives here, so the library and the platform share one type identity.
#include "plat/Types.h"

namespace plat {

hresult_error::hresult_error(HRESULT code, std::u16string message)
    : code_(code), message_(std::move(message)) {}
hresult_error::~hresult_error() = default;
const char* hresult_error::what() const noexcept { return "hresult_error"; }

}  // namespace plat
