#include "run.h"

namespace pelloran {

ReplacementRun::ReplacementRun(WindowOperations& window, Dialogs& dialogs,
                               const ListedFolder& listed, Text& currentFilePath,
                               FileAccess& files, std::function<void()> keepResponsive)
    : window_(window),
      dialogs_(dialogs),
      listed_(listed),
      currentFilePath_(currentFilePath),
      files_(files),
      keepResponsive_(std::move(keepResponsive)) {}

void ReplacementRun::run() {}

}  // namespace pelloran
