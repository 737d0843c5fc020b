// The system's headers as the Windows platform includes them, in one place: Winsock's before
// <windows.h> (which would otherwise bring the old Winsock), then the services the seam covers.
// Every unit of platform/windows/ includes this first and the seam's headers after it; the seam
// sets the system's macros aside while it declares its own names (plat/SystemMacrosOff.h), so a
// unit names the system's constants as the system's headers do and the seam's types as
// plat::NAME.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <objbase.h>
#include <setupapi.h>
