#include "Views/Popup/PopupTalkSlot.h"

PopupTalkSlot::~PopupTalkSlot() = default;
