#pragma once

#include "Services/Onboarding/OnboardingConsole.h"
#include "Services/Onboarding/OnboardingRouting.h"
#include "Services/Onboarding/OnboardingSettings.h"

#include "AppCore/TriggerKind.h"
#include "DurududOzo/DiscoveredConsole.h"
#include "DurududOzo/ProtectCamera.h"
#include "DurududOzo/ProtectError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// State and logic of the first-run wizard: finds consoles, checks the API
// key (having the user confirm the console's certificate first where the
// key would otherwise go to an unconfirmed console), preselects cameras and
// trigger kinds, and finally writes the console settings and camera
// entries. Lives on the main thread; `changed()` follows every change of a
// shown field.
//
// Long because the wizard's steps share one state that each of them
// changes: the host, the key, the certificate the person confirmed and the
// cameras found. Checking the key may first stop for the certificate's
// confirmation and goes on from there (`confirmTrust`); every check and
// probe carries a generation and the step and host it was asked for, so an
// answer that comes after a newer question, or after the person went on or
// changed the host, is dropped; the last step writes what all the others
// gathered. Where no keyring service runs to keep the key, the key page
// says so and holds what the person asked for (the check, or the last
// step's writing) until one comes up, then goes on by itself. The console,
// the routing and the
// settings it talks to are interfaces of their own (OnboardingConsole,
// OnboardingRouting, OnboardingSettings), and the host's check is
// ConsoleHostCheck.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    enum class Step { welcome = 0, console = 1, key = 2, cameras = 3, triggers = 4, travel = 5 };
    static constexpr int stepCount = 6;
    static std::optional<Step> stepFromRaw(int raw);

    // firstContact: a console we hold no confirmed certificate for at all.
    enum class TrustReason { certificateChanged, differentConsole, firstContactWithTunnel, firstContact };

    static constexpr double discoverySeconds = 3.0;

    OnboardingModel(OnboardingConsole& console, OnboardingRouting& routing, OnboardingSettings& settings,
                    QObject* parent = nullptr);

    Step step() const { return m_step; }
    void setStep(Step step);
    const QList<DiscoveredConsole>& consoles() const { return m_consoles; }
    bool isScanning() const { return m_isScanning; }
    const QString& selectedHost() const { return m_selectedHost; }
    void setSelectedHost(const QString& host);
    const QString& manualHost() const { return m_manualHost; }
    void setManualHost(const QString& host);
    const QString& apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    bool checking() const { return m_checking; }
    // The key page's "Verbinden" can be pressed: a key is entered (white
    // space alone is none) and no check or probe runs.
    bool canCheckKey() const;
    const std::optional<QString>& keyError() const { return m_keyError; }
    const QList<ProtectCamera>& cameras() const { return m_cameras; }
    const QSet<QString>& selectedCameraIds() const { return m_selectedCameraIds; }
    void toggleCamera(const QString& cameraId);
    const QHash<QString, TriggerKindSet>& triggers() const { return m_triggers; }
    TriggerKindSet triggersFor(const QString& cameraId) const { return m_triggers.value(cameraId); }
    void setTriggers(const QString& cameraId, const TriggerKindSet& kinds);
    const QString& triggerTab() const { return m_triggerTab; }
    void setTriggerTab(const QString& cameraId);
    bool certificateChanged() const { return m_certificateChanged; }
    const std::optional<QString>& capturedFingerprint() const { return m_capturedFingerprint; }
    const std::optional<QString>& pendingFingerprint() const { return m_pendingFingerprint; }
    TrustReason pendingTrustReason() const { return m_pendingTrustReason; }
    bool probing() const { return m_probing; }
    qint64 generation() const { return m_generation; }

    void setOnFinish(std::function<void()> onFinish) { m_onFinish = std::move(onFinish); }

    // manualHost trimmed when not blank, else selectedHost trimmed.
    QString host() const;
    // The canonical console address of `host`, or host itself.
    QString hostForDisplay() const;
    // Why the console step refuses `host()`: it names no machine at all.
    // None for a usable or an empty address.
    std::optional<QString> hostError() const;
    // The cameras of `cameras` that are selected, in list order.
    QList<ProtectCamera> pickedCameras() const;
    // The picked camera the triggers page shows.
    std::optional<ProtectCamera> currentTriggerCamera() const;

    // Readies a fresh model for a wizard that opens at `start`: the
    // welcome, console and key pages start from the stored console address
    // (none on a first start); the cameras,
    // triggers and travel pages start on the key page with the stored
    // address and key, whose check (beginAt) leads on.
    void openAt(Step start);
    // What the page the wizard opened at starts with once it shows: the
    // console page looks for consoles, the later pages check the stored key.
    void beginAt(Step start);

    void scan();
    void checkKey();
    void probeNewCertificate(TrustReason reason);
    // The trust alert's confirm button.
    void confirmTrust();
    // The trust alert went away without confirmation.
    void cancelTrust();
    void resetTrust();
    // The cameras page's next button.
    void goToTriggers();
    // Stores the API key first; only once the keychain holds it are the
    // console settings and camera entries written and the wizard closed.
    // A refused key takes the wizard back to the key page with the error.
    void finish();
    bool saving() const { return m_saving; }
    // No keyring service runs to keep the key in: the key page says so
    // (`keyringMissingText`), and the check or the last step waits there.
    bool keyringMissing() const { return m_settings.keyringServiceMissing(); }
    // What the key page waits for a keyring service to go on with.
    bool waitingForKeyring() const { return m_held != Held::nothing; }

    inline static const QString keychainRefusedText =
        QStringLiteral("Der Schlüsselbund hat den API-Schlüssel nicht angenommen.");
    inline static const QString keyringMissingText = QStringLiteral(
        "Es läuft kein Schlüsselbund-Dienst, der API-Schlüssel kann nicht gespeichert werden. Starte GNOME Keyring "
        "(Paket „gnome-keyring“) oder KeePassXC mit eingeschaltetem Secret Service – die Einrichtung geht dann von "
        "selbst weiter.");

    // The message of the trust alert for the pending reason.
    QString trustMessage() const;
    // The text shown for a failed check or probe.
    static QString errorText(const ProtectError& error);

    static TriggerKindSet defaultTriggers(const TriggerKindSet& enabled);

signals:
    void changed();

private:
    // What the key page holds until a keyring service runs.
    enum class Held { nothing, check, finish };

    // A keyring service may have come up or gone: the key page's text
    // follows, and what it held goes on once one runs.
    void keyringChanged();
    // The person changed what a held step was asked for: it is dropped.
    void dropHeld();
    // The stored console address as the chosen and typed one.
    void presetStoredHost();
    // An answer still belongs to what is shown: the page it was asked on
    // and the console address (canonical form) it was asked for.
    bool stillAsked(Step step, const std::optional<QString>& canonical) const;
    // Asks the router where the console API for `address` is reached and
    // runs `go` with it while the operation is current and still asked;
    // otherwise ends the operation (`busy` false), with the tunnel error
    // when only the address was missing.
    void resolveAPIHost(const QString& address, qint64 generation, Step step, const std::optional<QString>& canonical,
                        bool OnboardingModel::*busy, std::function<void(const QString&)> go);
    void listCameras(const QString& apiHost, const QString& apiKey, const std::optional<QString>& pin,
                     qint64 generation, Step step, const std::optional<QString>& canonical);
    void probeFingerprint(const QString& apiHost, qint64 generation, Step step, const std::optional<QString>& start,
                          TrustReason reason);
    void applyCameras(const QList<ProtectCamera>& listed);
    // Writes everything but the key and closes the wizard.
    void completeFinish();

    OnboardingConsole& m_console;
    OnboardingRouting& m_routing;
    OnboardingSettings& m_settings;

    Step m_step = Step::welcome;
    QList<DiscoveredConsole> m_consoles;
    bool m_isScanning = false;
    QString m_selectedHost;
    QString m_manualHost;
    QString m_apiKey;
    bool m_checking = false;
    bool m_saving = false;
    std::optional<QString> m_keyError;
    QList<ProtectCamera> m_cameras;
    QSet<QString> m_selectedCameraIds;
    QHash<QString, TriggerKindSet> m_triggers;
    QString m_triggerTab;
    std::function<void()> m_onFinish = [] {};
    bool m_certificateChanged = false;
    std::optional<QString> m_capturedFingerprint;
    std::optional<QString> m_confirmedFingerprint;
    std::optional<QString> m_confirmedHost;
    std::optional<QString> m_pendingFingerprint;
    TrustReason m_pendingTrustReason = TrustReason::certificateChanged;
    bool m_probing = false;
    Held m_held = Held::nothing;
    qint64 m_generation = 0;
    // Expires with the model; answers that arrive later are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
