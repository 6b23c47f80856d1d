// Ending the process at once, without the finalisation of an ordinary end:
// for the run's ends that must not return (a failed script check, another
// running instance, removed setup media).
// Portable: includes no OS header.
#pragma once

namespace qiv {

[[noreturn]] void TerminateNow(int exitCode);

}  // namespace qiv
