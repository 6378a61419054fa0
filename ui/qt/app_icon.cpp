#include "app_icon.h"

#include <QSize>
#include <QString>

// The resource's initializer is declared at global scope, so it is called from there; calling
// it also keeps the linker from dropping the resource out of the static library.
static void initIconResource() { Q_INIT_RESOURCE(pelloran_icon); }

namespace pelloran {

QIcon appIcon() {
    initIconResource();
    // The pictures the package installs into the icon theme: the window and the menu show one
    // icon.
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pelloran/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace pelloran
