#include "ui/window/allocation_report.h"

#include <cstddef>

#include "values/allocation_failure.h"

namespace pelloran::window {
namespace {

FatalErrorBox fatalErrorBox = nullptr;

void reportAllocationFailure(std::size_t bytes) {
    // Showing the box may itself need memory; a second failure just ends the process.
    static bool reporting = false;
    if (reporting) return;
    reporting = true;
    fatalErrorBox(allocationFailureMessage(bytes).data());
}

}  // namespace

void reportAllocationFailuresIn(FatalErrorBox box) noexcept {
    fatalErrorBox = box;
    setAllocationReporter(reportAllocationFailure);
}

}  // namespace pelloran::window
