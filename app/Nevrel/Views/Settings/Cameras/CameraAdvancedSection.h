#pragma once

#include "Views/Kit/Binding.h"
#include "Views/Settings/Cameras/CameraPageServices.h"

#include "DurududOzo/ProtectCamera.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class CardToggleRow;
class KitButton;
class KitLabel;
class MenuRunner;
class PopUpField;
class TokenTextField;

// The rarely needed options of one camera entry under "Erweitert": relay
// webhook trigger and call address, stream address, the popup's name,
// console camera, side, size, name chip and crop, a test popup and the
// last-fired line. Every edit goes through the entry binding at once.
class CameraAdvancedSection : public QWidget {
    Q_OBJECT
public:
    // The section's menus drop through `menus`, which must outlive it.
    CameraAdvancedSection(Binding<WebhookMapping> entry, std::function<QList<ProtectCamera>()> cameras,
                          const CameraPageServices& services, MenuRunner& menus, QWidget* parent = nullptr);

    void refresh();

    struct Parts {
        CardToggleRow* webhookToggle;
        // Why the webhook switch is off and cannot be turned on.
        QWidget* relayMissingRow;
        QWidget* webhookRows;
        TokenTextField* webhookId;
        KitLabel* callAddress;
        KitButton* copyButton;
        TokenTextField* stream;
        QWidget* streamWarningRow;
        KitLabel* streamWarning;
        TokenTextField* name;
        PopUpField* camera;
        PopUpField* position;
        TokenTextField* width;
        TokenTextField* height;
        KitButton* cropButton;
        KitButton* testButton;
        // Opens the test popup as "Test-Popup" does.
        KitButton* webhookTestButton;
        KitLabel* lastFired;
    };
    const Parts& parts() const { return m_parts; }
    QString callAddress() const;

private:
    void edit(const std::function<void(WebhookMapping&)>& change);
    void updateCameraPicker();
    bool relayAvailable() const;
    // The entry's popup without an event.
    void showTestPopup();

    Binding<WebhookMapping> m_entry;
    std::function<QList<ProtectCamera>()> m_cameras;
    const CameraPageServices& m_services;
    MenuRunner& m_menus;
    Parts m_parts{};
    QWidget* m_cameraRow = nullptr;
    int m_copies = 0;
};
