#pragma once

#include "Platform/QtDesktopWindow.h"
#include "Platform/QtTimers.h"
#include "Services/Tunnel/Controller/TunnelController.h"
#include "Support/FakeConnectionRouter.h"
#include "Support/FakeVideoPlayer.h"
#include "Views/Popup/CropSelectionWindow.h"
#include "Views/Popup/PopupTalkSlot.h"
#include "Views/Popup/PopupWindow.h"

#include <QPointer>
#include <QPushButton>

#include <memory>

// A desktop layer whose compositor answer the test picks.
class TestDesktopWindow : public QtDesktopWindow {
public:
    explicit TestDesktopWindow(bool compositor = true)
        : m_compositor(compositor)
    {
    }
    bool compositorActive() const override { return m_compositor; }

private:
    bool m_compositor;
};

// Talk controls that only report what the popup asks of them.
class FakeTalkSlot : public PopupTalkSlot {
public:
    explicit FakeTalkSlot(int fullWidth = 96)
        : m_sound(new QPushButton(QStringLiteral("S")))
        , m_talk(new QPushButton(QStringLiteral("Sprechen")))
        , m_fullWidth(fullWidth)
    {
        m_sound->setFixedSize(34, 34);
        m_talk->setFixedSize(fullWidth, 34);
    }
    QWidget* soundButton() const override { return m_sound; }
    QWidget* talkButton() const override { return m_talk; }
    int talkButtonFullWidth() const override { return m_fullWidth; }
    void requestCompact(bool compact) override { m_compact = compact; }
    bool isRequestedCompact() const override { return m_compact; }
    bool isMenuVisible() const override { return menuVisible; }
    void hideMenu() override { menuVisible = false; }
    void install(QWidget* chrome, QWidget* above) override
    {
        installedIn = chrome;
        installedAbove = above;
    }
    void shutDown() override { ++shutDowns; }
    bool isActive() const override { return active; }

    bool menuVisible = false;
    bool active = false;
    int shutDowns = 0;
    QWidget* installedIn = nullptr;
    QWidget* installedAbove = nullptr;

private:
    QPushButton* m_sound;
    QPushButton* m_talk;
    int m_fullWidth;
    bool m_compact = false;
};

// Everything a test popup needs, owned in one place.
struct PopupTestKit {
    FakeConnectionRouter router;
    // Idle: never resets its connections unless a test makes it.
    TunnelController tunnel;
    TestDesktopWindow desktop{true};
    FakeVideoPlayer::Log playerLog;
    QList<FakeVideoPlayer*> players;
    // The same players, cleared as they go (for tests whose popups come and go).
    QList<QPointer<FakeVideoPlayer>> trackedPlayers;
    FakeTalkSlot* talk = nullptr;
    std::function<Date()> clock;
    // The popups' timers; a test may point `timers` at a fake of its own.
    QtTimers qtTimers;
    Timers* timers = &qtTimers;

    PopupWindow::Services services()
    {
        PopupWindow::Services s;
        s.router = &router;
        s.tunnel = &tunnel;
        s.desktop = &desktop;
        s.playerFactory = [this] {
            auto player = std::make_unique<FakeVideoPlayer>(&playerLog);
            players << player.get();
            trackedPlayers << QPointer<FakeVideoPlayer>(player.get());
            return player;
        };
        s.clock = clock;
        s.timers = timers;
        s.makeTalkControls = [this](const PopupTalkContent&) {
            auto slot = std::make_unique<FakeTalkSlot>();
            talk = slot.get();
            return slot;
        };
        s.makeSoundButton = [](const PopupSoundContent&) {
            auto* button = new QPushButton(QStringLiteral("K"));
            button->setFixedSize(34, 34);
            return button;
        };
        return s;
    }

    // What a crop selection window is built with: the same router, tunnel,
    // desktop and players.
    CropSelectionWindow::Services cropServices()
    {
        const PopupWindow::Services popup = services();
        CropSelectionWindow::Services s;
        s.router = popup.router;
        s.tunnel = popup.tunnel;
        s.desktop = popup.desktop;
        s.playerFactory = popup.playerFactory;
        s.timers = popup.timers;
        return s;
    }

    static CropSelectionWindow::Config crop(QSize size = QSize(400, 300))
    {
        CropSelectionWindow::Config config;
        config.size = size;
        config.streamURL = QStringLiteral("rtsp://127.0.0.1:8554/cam");
        return config;
    }

    static CameraAction action(const QString& title, ActionIcon icon = ActionIcon::door)
    {
        CameraAction a;
        a.title = title;
        a.url = QStringLiteral("http://127.0.0.1:9/") + title;
        a.icon = icon;
        return a;
    }

    static PopupOverlayContent overlay(bool talk = false, bool sound = false)
    {
        PopupOverlayContent content;
        content.chip = [](Date) { return QStringLiteral("Person · Haustür · 14:03:27"); };
        content.cameraName = QStringLiteral("Haustür");
        content.muteOptions = {MuteDuration::defaultShort(), MuteDuration::defaultLong()};
        if (talk)
            content.talk = PopupTalkContent{QUuid::createUuid()};
        if (sound)
            content.sound = PopupSoundContent{true, nullptr};
        return content;
    }

    std::unique_ptr<PopupWindow> make(PopupWindow::Config config)
    {
        return std::make_unique<PopupWindow>(std::move(config), services());
    }

    static PopupWindow::Config full(QSize size = QSize(480, 270))
    {
        PopupWindow::Config config;
        config.order.size = size;
        config.order.streamURL = QStringLiteral("rtsp://127.0.0.1:8554/cam");
        config.order.overlay = overlay();
        config.showsOverlay = true;
        config.order.actions = {action(QStringLiteral("Tür")), action(QStringLiteral("Licht"), ActionIcon::bulb)};
        return config;
    }
};
