#include "ui/Resources.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

// The resources live in a static library: referencing their initialiser keeps
// the linker from dropping them. (Q_INIT_RESOURCE must stay outside any
// namespace.)
static void InitResources()
{
    static bool s_done = false;
    if (!s_done) {
        Q_INIT_RESOURCE(Resources);
        s_done = true;
    }
}

QPixmap IconPixmap(int number)
{
    InitResources();
    return QPixmap(QStringLiteral(":/res/icon%1.png").arg(number));
}

QPixmap BitmapPixmap(int number)
{
    InitResources();
    return QPixmap(QStringLiteral(":/res/bitmap%1.png").arg(number));
}

QIcon IconResource(int number)
{
    return QIcon(IconPixmap(number));
}
