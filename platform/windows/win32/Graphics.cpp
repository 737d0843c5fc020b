// Direct3D 9 (plat/D3D9.h) on the system's d3d9.dll, looked up at first use
// (win32/SystemLibrary.h): without it (Server Core) Direct3D 9 cannot be used and
// Direct3DCreate9 answers null, as the system does without a display driver. The Direct3D
// object's vtable is the system's (seam_layout_tests), so it is handed to the library as it is.
// DXVA2 is loaded by the decode probe itself (plat/LibLoader.h); CoTaskMemFree frees what it
// hands out.
#include "win32/SystemHeaders.h"

#include "plat/D3D9.h"
#include "plat/Dxva2.h"
#include "win32/SystemLibrary.h"

namespace plat {

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  using Function = IDirect3D9*(WINAPI*)(UINT);
  static const Function f =
      winplat::SystemFunctionAs<Function>(winplat::SystemLibrary::Direct3D9, "Direct3DCreate9");
  return f ? f(sdkVersion) : nullptr;
}

HWND GetDesktopWindow() { return ::GetDesktopWindow(); }

void CoTaskMemFree(void* memory) { ::CoTaskMemFree(memory); }

}  // namespace plat
