#pragma once

#include <QDateTime>
#include <QList>
#include <QScrollArea>

class CardDivider;
class CardToggleRow;
class MenuRunner;
class PopUpField;
class PopupLayoutOption;
class RovingFocus;
class SettingsStore;
class SliderRow;
class TokenSegmented;

// The page of the tab "Erscheinungsbild": the popup layout cards with
// their previews (and the miniature volume), the colour scheme, and where
// and how long popups appear. Every control writes straight to the settings
// store; every change of the store shows at once. The previews of both
// cards run from the moment the page was built.
class AppearanceTab : public QScrollArea {
    Q_OBJECT
public:
    // The page's menus drop through `menus`, which must outlive it.
    AppearanceTab(SettingsStore& settings, MenuRunner& menus,
                  QDateTime animationStart = QDateTime::currentDateTimeUtc(), QWidget* parent = nullptr);

    QDateTime animationStart() const { return m_animationStart; }
    // With less motion wished for, the previews show their still frames.
    void setReduceMotion(bool on);

    struct Parts {
        QList<PopupLayoutOption*> layoutCards;
        CardDivider* volumeDivider;
        SliderRow* volumeRow;
        TokenSegmented* appearance;
        PopUpField* position;
        PopUpField* screen;
        SliderRow* edgeMargin;
        SliderRow* autoClose;
        CardToggleRow* showAllCameras;
    };
    const Parts& parts() const { return m_parts; }

private:
    QWidget* layoutSection();
    QWidget* appearanceSection();
    QWidget* popupSection();
    void sync();

    SettingsStore& m_settings;
    MenuRunner& m_menus;
    QDateTime m_animationStart;
    Parts m_parts{};
    // The layout cards are one choice: one Tab stop, arrows move it.
    RovingFocus* m_layoutKeys = nullptr;
};
