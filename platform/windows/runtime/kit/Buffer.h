// Byte buffers across the binary interface: the seam's plat::IBuffer as the platform's
// Windows.Storage.Streams.IBuffer and back. A buffer of ours holds its own copy of the bytes
// and offers them through IBufferByteAccess, as the system's do; a system buffer is read
// through IBufferByteAccess (copied: the seam's buffer outlives the system's).
//
// Thread safety: any thread; a buffer of ours is not changed after it is made (put_Length
// may only shorten it).
#pragma once

#include "runtime/kit/Abi.h"

#include "windows.storage.streams.h"

#include "plat/Foundation.h"
#include "runtime/kit/ComPtr.h"

namespace winplat {

ComPtr<ABI::Windows::Storage::Streams::IBuffer> ToAbiBuffer(const plat::IBuffer& buffer);

// The bytes of a system buffer (none for null).
plat::IBuffer FromAbiBuffer(ABI::Windows::Storage::Streams::IBuffer* buffer);

}  // namespace winplat
