#pragma once

#include "Views/Settings/Controllers/GeneralTabModel.h"

#include <QScrollArea>

#include <memory>

class DisclosureButton;
class DurationField;
class KitButton;
class KitLabel;
class MenuRunner;
class QLineEdit;
class SettingsDialogs;
class StatusDot;
class TokenSwitch;

// The page of the tab "Allgemein": the console card, the preferences, the
// mute durations, the footer with "Erweitert" and the configuration
// transfer, and the advanced sections (updates, relay webhooks, help). It
// shows what its GeneralTabModel says and forwards clicks to it; alerts and
// file panels go through SettingsDialogs.
//
// Long because it builds the page's cards and sections, one method each;
// what they decide lives in GeneralTabModel.
class GeneralTab : public QScrollArea {
    Q_OBJECT
public:
    // Without dialogs the page shows real ones over its window; its menus
    // drop through `menus`, which must outlive the page.
    GeneralTab(GeneralTabModel::Environment environment, MenuRunner& menus, SettingsDialogs* dialogs = nullptr,
               QWidget* parent = nullptr);
    ~GeneralTab() override;

    GeneralTabModel& model() { return *m_model; }

    // The export and import buttons' actions (panel, then the model).
    void exportConfiguration();
    void chooseConfigurationToImport();

    // Parts the tests look at. The one-line texts carry their whole text as
    // accessible description (what they show may be shortened).
    struct Parts {
        StatusDot* consoleDot;
        KitLabel* consoleText;
        KitButton* setupButton;
        KitLabel* apiKeyText;
        KitButton* replaceKeyButton;
        QWidget* errorSection;
        KitLabel* errorText;
        QWidget* trustRow;
        KitButton* trustButton;
        KitLabel* trustError;
        TokenSwitch* focusSwitch;
        QWidget* focusHint;
        TokenSwitch* launchSwitch;
        QWidget* loginItemHint;
        // Why the autostart entry could not be written; hidden otherwise.
        KitLabel* loginItemError;
        DurationField* muteShort;
        DurationField* muteLong;
        DisclosureButton* advancedButton;
        KitButton* exportButton;
        KitButton* importButton;
        QWidget* advanced;
        QWidget* relaySection;
        StatusDot* relayDot;
        KitLabel* relayText;
        QLineEdit* installationId;
        QLineEdit* webhookAddress;
        KitButton* copyWebhookButton;
        QLineEdit* bearerToken;
        KitButton* revealBearerButton;
        KitButton* copyBearerButton;
        KitButton* newIdButton;
        KitButton* helpButton;
    };
    const Parts& parts() const { return m_parts; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildConnectionCard();
    QWidget* buildPreferencesCard();
    QWidget* buildMuteSection();
    QWidget* buildFooter();
    QWidget* buildAdvanced();
    QWidget* buildRelaySection();
    // `below`, when given, goes under the button.
    QWidget* hintRow(const QString& text, const QString& button, void (GeneralTabModel::*action)(),
                     QWidget* below = nullptr);

    void sync();
    void scheduleAlerts();
    void showAlerts();
    SettingsDialogs& dialogs();
    QColor dotColour(GeneralTabModel::Dot dot, const QWidget* widget) const;

    std::unique_ptr<GeneralTabModel> m_model;
    MenuRunner& m_menus;
    SettingsDialogs* m_dialogs;
    std::unique_ptr<SettingsDialogs> m_ownDialogs;
    bool m_alertOpen = false;
    bool m_alertsScheduled = false;
    Parts m_parts{};
};
