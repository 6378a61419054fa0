// Writes the program's icon as a Windows .ico file (16, 32 and 48 pixels, each a PNG), so the
// Windows build shows the very picture the Linux build draws.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QtEndian>
#include <cstdio>

#include "app_icon.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelloran_icon OUTPUT.ico\n");
        return 2;
    }
    const QIcon icon = pelloran::appIcon();
    const int sizes[] = {16, 32, 48};
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.pixmap(size, size).toImage().save(&buffer, "PNG");
        images.append(png);
    }
    QByteArray ico;
    const auto put16 = [&](quint16 v) { ico.append(reinterpret_cast<const char*>(&v), 2); };
    const auto put32 = [&](quint32 v) { ico.append(reinterpret_cast<const char*>(&v), 4); };
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    put16(0);  // reserved
    put16(1);  // an icon
    put16(static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        ico.append(static_cast<char>(sizes[i]));
        ico.append(static_cast<char>(sizes[i]));
        ico.append('\0');  // no palette
        ico.append('\0');
        put16(1);   // planes
        put16(32);  // bits per pixel
        put32(static_cast<quint32>(images[i].size()));
        put32(offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images) ico.append(image);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) return 1;
    return 0;
}
