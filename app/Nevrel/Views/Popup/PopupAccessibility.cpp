#include "Views/Popup/PopupAccessibility.h"

#include "Views/Popup/PressableAccessible.h"
#include "Views/Popup/SoundMenuRow.h"
#include "Views/Popup/TalkButtonView.h"

#include <QAccessible>

void PopupAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&PopupAccessibility::create);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* PopupAccessibility::create(const QString& className, QObject* object)
{
    if (className == QLatin1String("TalkButtonView")) {
        auto* button = static_cast<TalkButtonView*>(object);
        return new PressableAccessible(button, QAccessible::Button, [button] {
            if (button->onAccessibilityPress) {
                button->onAccessibilityPress();
            }
        });
    }
    if (className == QLatin1String("SoundMenuRow")) {
        auto* row = static_cast<SoundMenuRow*>(object);
        return new PressableAccessible(row, QAccessible::MenuItem, [row] {
            if (row->onClick) {
                row->onClick();
            }
        });
    }
    return nullptr;
}
