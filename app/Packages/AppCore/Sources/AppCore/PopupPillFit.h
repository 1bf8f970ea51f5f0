#pragma once

// Whether a popup is wide enough for the talk button at full width next to
// its round buttons.
class PopupPillFit {
public:
    PopupPillFit() = delete;

    // A negative number of circles counts as none.
    static constexpr bool talkButtonFits(double popupWidth, int circles, double talkWidth)
    {
        const int count = circles > 0 ? circles : 0;
        return popupWidth - rowPadding >= count * circleWidth + talkSpacing + talkWidth;
    }

private:
    static constexpr double circleWidth = 42.0;
    static constexpr double rowPadding = 20.0;
    static constexpr double talkSpacing = 12.0;
};
