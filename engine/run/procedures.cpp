#include "run/procedures.h"

#include <utility>

namespace pelloran {

Procedures::Procedures(WindowOperations& window, Dialogs& dialogs,
                       std::function<void()> keepResponsive, FileAccess files)
    : files_(std::move(files)),
      listing_(window, dialogs, listed_, files_),
      replacement_(window, dialogs, listed_, currentFilePath_, files_, std::move(keepResponsive)) {}

}  // namespace pelloran
