#pragma once

#include "Services/Update/UpdateManifest.h"
#include "Services/Update/UpdateMenuEntries.h"
#include "Services/Update/UpdateState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class UpdateService;

// The questions the update prompts ask; the application shows them as
// alerts, tests answer them directly.
class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // Whether another modal window is open (no prompt over it).
    virtual bool hasModalWindow() const = 0;
    // Offers the update; true when the user chose "Jetzt aktualisieren".
    virtual bool confirmUpdate(const QString& message, const QString& informative) = 0;
    // Reports a failed update ("Update fehlgeschlagen" with the message).
    virtual void showUpdateError(const QString& message) = 0;
};

// Follows the self-update's state: keeps the menu's two update entries,
// offers a found update once per manifest version while automatic updates
// are on, confirms installs chosen from the menu or the status panel, and
// reports failures.
class UpdatePrompter : public QObject {
    Q_OBJECT
public:
    // `dialogs` may come later (`setDialogs`): until then nothing is asked,
    // and an update found meanwhile is offered once they come.
    UpdatePrompter(UpdateService& service, UpdateDialogs* dialogs, std::function<bool()> autoUpdate,
                   QString runningVersion, QObject* parent = nullptr);

    // The windows that ask and report; null while there are none.
    void setDialogs(UpdateDialogs* dialogs);

    const UpdateMenuEntries& entries() const { return m_entries; }
    const std::optional<QString>& promptedVersionId() const { return m_promptedVersionId; }

    // The menu's update entry and the status panel's install button.
    void installUpdate();

    static QString confirmationMessage(const UpdateManifest& manifest);
    static QString confirmationInformative(const UpdateManifest& manifest);

signals:
    void entriesChanged(const UpdateMenuEntries& entries);

private:
    void onStateChanged(const UpdateState& state);
    void promptIfNeeded();
    void confirmAndInstall(const UpdateManifest& manifest);
    UpdateMenuEntries::Ability ability() const;

    UpdateService& m_service;
    UpdateDialogs* m_dialogs;
    std::function<bool()> m_autoUpdate;
    QString m_runningVersion;
    UpdateMenuEntries m_entries;
    std::optional<QString> m_promptedVersionId;
};
