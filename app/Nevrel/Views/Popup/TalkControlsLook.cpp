#include "Views/Popup/TalkControlsLook.h"

TalkControlsLook TalkControlsLook::of(const std::optional<TalkbackActivity>& activity, const QUuid& entryId)
{
    TalkControlsLook look{QStringLiteral("Sprechen"), false, false, QStringLiteral("Ansage abspielen")};
    if (!activity || activity->entryId != entryId)
        return look;
    if (!activity->isTalk()) {
        look.soundAccented = true;
        look.soundToolTip = QStringLiteral("Ansage stoppen");
    } else if (activity->phase == TalkbackActivity::Phase::preparing) {
        look.talkTitle = QStringLiteral("Verbinde …");
        look.talkBusy = true;
    } else {
        look.talkTitle = QStringLiteral("Loslassen zum Beenden");
    }
    return look;
}
