// The shell of the simulated notification centre as seen from inside libNativeSim and from the
// stand-in runtime component: how it reaches the application it activates for a click.
//
// By default the shell reads the application's "CustomActivator" from the simulated registry
// and calls the class object registered in the simulated COM class table (Notifications.cpp,
// docs/sim-notifications.md). Under the real system's COM (the real-platform suite under Wine,
// where the product registers its activator with the system's CoRegisterClassObject and writes
// the system's registry) the stand-in runtime component installs an activator of its own that
// goes the system's way; the rest of the shell (what was clicked, the inputs, the records) stays
// the simulated world's.
//
// Threads: the activator runs on the platform worker thread of the activation; the shell holds
// none of its locks while it runs. SetShellActivator may be called from any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/Notifications.h"

namespace sim::detail {

// Activates `applicationId` with the arguments and input pairs as the shell does, and sets the
// outcome of `record` ("activated", "launched" with its commandLine, or "failed") and its result.
// The record's other fields are filled already.
using ShellActivator = void (*)(ActivationRecord& record, const std::u16string& applicationId,
                                const std::u16string& arguments,
                                const std::vector<std::pair<std::u16string, std::u16string>>& inputs);

// Replaces the way the shell activates; null restores the simulated registry and class table.
void SetShellActivator(ShellActivator activator);

}  // namespace sim::detail
