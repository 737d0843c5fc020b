// The export boundary: every exported function runs its body through Boundary(), so that
// nothing (a platform failure, out of memory, any other exception) crosses the C boundary.
// The export logs the failure under the "NativeAPI" tag and returns its neutral result.
#pragma once

#include <exception>
#include <new>

#include "core/Log.h"
#include "core/NativeContext.h"
#include "plat/Types.h"

namespace nativeapi {

template <class R, class Body>
R Boundary(const char* exportName, R fallback, Body&& body) noexcept {
  // From the first export on, the Linux unload hook can tell the end of the process.
  WatchProcessEnd();
  try {
    return body();
  } catch (const plat::hresult_error& e) {
    NLOG_HRESULT(kTagNativeAPI, exportName, e);
  } catch (const std::bad_alloc&) {
    NLOG(kError, kTagNativeAPI, "%s: out of memory", exportName);
  } catch (const std::exception& e) {
    NLOG(kError, kTagNativeAPI, "%s: %s", exportName, e.what());
  } catch (...) {
    NLOG(kError, kTagNativeAPI, "%s: unknown failure", exportName);
  }
  return fallback;
}

template <class Body>
void Boundary(const char* exportName, Body&& body) noexcept {
  Boundary(exportName, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace nativeapi
