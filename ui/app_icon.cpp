#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pelloran {
namespace {

// A sheet of text with an orange arrow on it: a file whose text gets replaced. Drawn on a
// 48-unit grid and scaled, so each size is sharp rather than a shrunk bitmap.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);

    QPainterPath sheet;
    sheet.moveTo(7, 3);
    sheet.lineTo(29, 3);
    sheet.lineTo(39, 13);
    sheet.lineTo(39, 45);
    sheet.lineTo(7, 45);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x33, 0x44, 0x55), 2.5));
    painter.setBrush(QColor(0xfa, 0xfa, 0xf5));
    painter.drawPath(sheet);
    painter.setBrush(QColor(0xd5, 0xdb, 0xe3));
    painter.drawPolygon(QPolygonF({QPointF(29, 3), QPointF(29, 13), QPointF(39, 13)}));

    painter.setPen(QPen(QColor(0x5a, 0x6b, 0x7d), 3, Qt::SolidLine, Qt::RoundCap));
    for (int y : {19, 26}) painter.drawLine(QPointF(13, y), QPointF(32, y));
    painter.drawLine(QPointF(13, 33), QPointF(21, 33));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf0, 0x8a, 0x24));
    painter.drawEllipse(QPointF(34, 35), 12, 12);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(27, 35), QPointF(40, 35));
    painter.drawPolyline(QPolygonF({QPointF(35, 30), QPointF(40, 35), QPointF(35, 40)}));
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace pelloran
