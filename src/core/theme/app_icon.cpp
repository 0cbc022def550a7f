/*
 * Serves the application icon from the built-in resources, as a QIcon of the shipped sizes or as
 * one image of a chosen size. Both ways register the resources first, since the paths resolve to
 * nothing before that.
 */
#include "core/theme/app_icon.h"

#include <QPainter>
#include <QSvgRenderer>

// Outside any namespace, as the resource macro asks.
static void initAppIconResources()
{
    Q_INIT_RESOURCE(app_icon);
}

namespace {

void initResources()
{
    static const bool done = [] {
        // The static's initialiser runs once, however often icons are asked for.
        initAppIconResources();
        return true;
    }();
    Q_UNUSED(done);
}

QString pngPath(int size)
{
    return QStringLiteral(":/icons/app/kivo-%1.png").arg(size);
}

} // namespace

namespace AppIcon {

QList<int> sizes()
{
    return {16, 24, 32, 48, 64, 128, 256, 512};
}

QIcon icon()
{
    initResources();
    QIcon icon;
    for (int size : sizes())
        icon.addFile(pngPath(size), QSize(size, size));
    return icon;
}

QImage image(int size)
{
    initResources();
    // The sizes must stay ascending: 100 takes the 128 PNG and scales it down, while 600 passes
    // them all and is drawn from the SVG.
    for (int shipped : sizes()) {
        if (shipped < size)
            continue;
        const QImage png(pngPath(shipped));
        if (png.isNull())
            break;
        return shipped == size ? png : png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QSvgRenderer svg(QStringLiteral(":/icons/app/kivo.svg"));
    if (!svg.isValid())
        return {};
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    return out;
}

} // namespace AppIcon
