/*
 * Runs OnboardingModel without any widgets, against fakes for the console, the router and the
 * settings. A key check or certificate probe first asks the router for a way to the console; once
 * it has answered, the request lands in the fake console's checks or probes. The tests call those
 * stored callbacks by hand, so they choose when an answer arrives and can let an old one come in
 * after a newer request. finish() then writes to the fake settings, and its end has to be awaited
 * through the event loop. Checks, probes and scans stay listed after their answer, so an index
 * means the order of sending.
 */
#include "OnboardingFakes.h"

#include "Services/Onboarding/OnboardingModel.h"
#include "Services/Onboarding/OnboardingModelFactory.h"

#include "TestEventLoop.h"

#include <gtest/gtest.h>

namespace {

// A is the pin already stored, B the one a probe reads from the console, so an expectation shows
// which of the two a check was sent with.
const QString fingerprintA = QStringLiteral("AA:BB:CC");
const QString fingerprintB = QStringLiteral("DD:EE:FF");

class OnboardingModelTest : public ::testing::Test {
protected:
    // The key's answer arrives through the event loop.
    static void SetUpTestSuite() { TestEventLoop::ensureApplication(); }

    // The model is built from the three fakes and goes on reading them: storeConsole() changes the
    // settings after the model exists. Members are built in order of declaration and destroyed in
    // reverse, so the model has to stay last.
    FakeOnboardingConsole console;
    FakeOnboardingRouting routing;
    FakeOnboardingSettings settings;
    OnboardingModel model{console, routing, settings};

    // The stored console with its pin: a check runs at once.
    void storeConsole(const QString& host = QStringLiteral("192.168.1.1"))
    {
        // The pin counts only for the address it was stored with. The same host therefore goes
        // into the settings and into the model; with another one selected, checkKey() would probe
        // the certificate first.
        settings.host = host;
        settings.fingerprint = fingerprintA;
        model.setSelectedHost(host);
        model.setApiKey(QStringLiteral("key"));
    }

    // The index counts the checks sent since the fake was made, answered ones included: the second
    // check of a test is 1 even when the first is done. The result is either a ProtectError or the
    // list of cameras. The request must already have reached the console, so the router has to be
    // answered before this is called.
    void answerCheck(int index, ProtectResult<QList<ProtectCamera>> result)
    {
        console.checks[index].done(std::move(result));
    }
};

TEST_F(OnboardingModelTest, HostPrefersTrimmedManualAddress)
{
    struct Case {
        QString selected, manual, expected;
    } cases[] = {
        {"10.0.0.2", "   ", "10.0.0.2"},
        {"10.0.0.2", "  10.0.0.9 \n", "10.0.0.9"},
        {" 10.0.0.2\t", "", "10.0.0.2"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        model.setSelectedHost(c.selected);
        model.setManualHost(c.manual);
        EXPECT_EQ(model.host(), c.expected) << c.selected.toStdString() << " / " << c.manual.toStdString();
    }
}

// "Verbinden" (and Return in the key field) sends the key only when there
// is one: white space alone is an empty key; a key is sent as typed.
TEST_F(OnboardingModelTest, AKeyOfWhiteSpaceAloneIsNoKeyToCheck)
{
    // The last of the empty cases holds a no-break space, U+00A0, which counts as white space like
    // a tab or a line feed. " k " has one real character and is enough to be checked.
    struct Case {
        QString key;
        bool checkable;
    } cases[] = {
        {"", false},      {"   ", false}, {"\t \n", false}, {QStringLiteral("\u00A0 "), false},
        {"secret", true}, {" k ", true},
    };
    // With an address and its pin in place, the key alone decides what canCheckKey() says in the
    // loop.
    storeConsole();
    for (const Case& c : cases) {
        model.setApiKey(c.key);
        EXPECT_EQ(model.canCheckKey(), c.checkable) << '"' << c.key.toStdString() << '"';
    }

    // Trimming serves only the question whether there is a key. The spaces around k must still be
    // there in the request, since the console gets the key as typed.
    model.setApiKey(QStringLiteral(" k "));
    model.checkKey();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.apiKey, QStringLiteral(" k "));
    EXPECT_FALSE(model.canCheckKey()) << "while a check runs";
    // A refused key ends the check as a good one does, so the person can try again at once.
    answerCheck(0, ProtectError::unauthorized());
    EXPECT_TRUE(model.canCheckKey());

    // The router is not answered here: the probe counts as running from the call on, not from the
    // moment the console is reached.
    model.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
    EXPECT_FALSE(model.canCheckKey()) << "while a probe runs";
}

TEST_F(OnboardingModelTest, ScanFillsConsolesAndKeepsAPresetAddress)
{
    DiscoveredConsole found{QStringLiteral("192.168.1.7"), std::nullopt, QStringLiteral("konsole"), std::nullopt};
    model.scan();
    EXPECT_TRUE(model.isScanning());
    console.scans[0]({found});
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.selectedHost(), QStringLiteral("192.168.1.7"));

    model.setSelectedHost(QStringLiteral("10.0.0.1"));
    model.scan();
    console.scans[1]({found});
    EXPECT_EQ(model.selectedHost(), QStringLiteral("10.0.0.1"));

    // The new model shares the console fake, so its scan is the third in the list. A scan that
    // finds nothing must still end the scanning state and select nothing.
    OnboardingModel fresh(console, routing, settings);
    fresh.scan();
    console.scans[2]({});
    EXPECT_TRUE(fresh.consoles().isEmpty());
    EXPECT_TRUE(fresh.selectedHost().isEmpty());
    EXPECT_FALSE(fresh.isScanning());
}

// With no pin stored, checkKey() turns into a probe that reads the certificate's fingerprint and
// holds it as pending. confirmTrust() makes it the captured pin and starts the real check with it,
// and finish() writes it to the settings together with the address. The key must not show up in a
// request before that confirmation.
TEST_F(OnboardingModelTest, FirstContactShowsTheFingerprintBeforeAnyKeyIsSent)
{
    model.setSelectedHost(QStringLiteral("192.168.1.1"));
    model.setApiKey(QStringLiteral("secret"));
    model.checkKey();
    routing.answerAll();

    ASSERT_TRUE(console.checks.isEmpty()) << "no key may go to an unconfirmed console";
    ASSERT_EQ(console.probes.size(), 1);
    EXPECT_TRUE(model.probing());
    console.probes[0].done(fingerprintB);
    EXPECT_FALSE(model.probing());
    EXPECT_EQ(model.pendingFingerprint(), fingerprintB);
    EXPECT_EQ(model.pendingTrustReason(), OnboardingModel::TrustReason::firstContact);
    EXPECT_TRUE(model.trustMessage().contains(fingerprintB));
    EXPECT_TRUE(model.trustMessage().contains(QStringLiteral("„192.168.1.1“")));

    // Confirming starts a new operation that asks the router again, which is why a second
    // answerAll() is needed before the check appears.
    model.confirmTrust();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.pin, fingerprintB);
    EXPECT_EQ(console.checks[0].check.apiKey, QStringLiteral("secret"));
    EXPECT_EQ(model.capturedFingerprint(), fingerprintB);
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_EQ(model.step(), OnboardingModel::Step::cameras);

    // finish() returns while the key is still being stored; its answer comes through the event
    // loop. The settings are compared once saving() has gone back to false.
    model.finish();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !model.saving(); }));
    EXPECT_EQ(settings.fingerprint, fingerprintB);
    EXPECT_EQ(settings.host, QStringLiteral("192.168.1.1"));
}

TEST_F(OnboardingModelTest, TrustReasonFollowsStoredPinAndTunnel)
{
    struct Case {
        QString stored;
        std::optional<QString> pin;
        bool tunnel;
        std::optional<OnboardingModel::TrustReason> reason; // none: the check runs at once
    } cases[] = {
        {"192.168.1.1", fingerprintA, false, std::nullopt},
        {"192.168.1.1:443", fingerprintA, true, std::nullopt},
        {"192.168.1.2", fingerprintA, false, OnboardingModel::TrustReason::differentConsole},
        {"", std::nullopt, true, OnboardingModel::TrustReason::firstContactWithTunnel},
        {"192.168.1.1", QString(), true, OnboardingModel::TrustReason::firstContactWithTunnel},
        {"192.168.1.1", std::nullopt, false, OnboardingModel::TrustReason::firstContact},
    };
    // The console, the settings and the model are made anew for each case, so index 0 is right
    // throughout. The router is shared, but it has answered everything before a round ends. No key
    // is set: checkKey() goes on without one, and it is canCheckKey() that tells whether there is
    // a key.
    for (const Case& c : cases) {
        FakeOnboardingConsole localConsole;
        FakeOnboardingSettings localSettings;
        localSettings.host = c.stored;
        localSettings.fingerprint = c.pin;
        localSettings.tunnel = c.tunnel;
        OnboardingModel local(localConsole, routing, localSettings);
        local.setSelectedHost(QStringLiteral("192.168.1.1"));
        local.checkKey();
        routing.answerAll();
        SCOPED_TRACE(c.stored.toStdString());
        if (!c.reason) {
            ASSERT_EQ(localConsole.checks.size(), 1);
            EXPECT_EQ(localConsole.checks[0].check.pin, c.pin);
            EXPECT_TRUE(local.checking());
            // The check stays unanswered; its model goes away at the end of the round while still
            // checking.
            continue;
        }
        ASSERT_TRUE(localConsole.checks.isEmpty());
        ASSERT_EQ(localConsole.probes.size(), 1);
        localConsole.probes[0].done(fingerprintB);
        EXPECT_EQ(local.pendingTrustReason(), *c.reason);
        EXPECT_EQ(local.pendingFingerprint(), fingerprintB);
    }
}

// A certificate that no longer fits the pin ends the check with an error text and sets
// certificateChanged(). The new fingerprint is then read by a probe and waits for the person's
// word. Declining drops it and sends nothing.
TEST_F(OnboardingModelTest, ChangedCertificateOffersProbeAndCancelKeepsState)
{
    storeConsole();
    model.checkKey();
    routing.answerAll();
    answerCheck(0, ProtectError::certificateChanged());
    EXPECT_TRUE(model.certificateChanged());
    EXPECT_EQ(model.keyError(),
              QStringLiteral("Das Zertifikat der Konsole hat sich geändert. Bitte die Verbindung neu bestätigen."));
    EXPECT_FALSE(model.checking());

    model.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
    routing.answerAll();
    console.probes[0].done(fingerprintB);
    EXPECT_EQ(model.pendingFingerprint(), fingerprintB);
    model.cancelTrust();
    EXPECT_FALSE(model.pendingFingerprint());
    EXPECT_EQ(console.checks.size(), 1) << "declining runs no check";
    // After the cancel there is no fingerprint left to confirm, so this call must not even ask the
    // router. answerAll() emptied the resolves before, so a new entry would show here.
    model.confirmTrust();
    EXPECT_TRUE(routing.resolves.isEmpty()) << "nothing pending, nothing confirmed";
    EXPECT_EQ(console.checks.size(), 1);
}

// checkKey() may be called again while a check runs, and both requests reach the console. The
// answer to the first is then out of date: its refusal must neither show an error nor end the busy
// state, which belongs to the second check until that one is answered.
TEST_F(OnboardingModelTest, LatestCheckWins)
{
    storeConsole();
    model.checkKey();
    routing.answerAll();
    model.checkKey();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 2);
    answerCheck(0, ProtectError::unauthorized());
    EXPECT_TRUE(model.checking());
    EXPECT_FALSE(model.keyError());
    answerCheck(1, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(model.step(), OnboardingModel::Step::cameras);
}

TEST_F(OnboardingModelTest, AddressEditedDuringCheckDropsResult)
{
    storeConsole();
    // The step is set by hand so that staying on the key page can be told from moving on to the
    // cameras.
    model.setStep(OnboardingModel::Step::key);
    model.checkKey();
    routing.answerAll();
    model.setManualHost(QStringLiteral("192.168.1.99"));
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(model.step(), OnboardingModel::Step::key);
    EXPECT_TRUE(model.cameras().isEmpty());
}

// A check and a probe replace each other: starting one ends the other's busy state at once, and
// the late answer of the replaced one is ignored. Both directions are tried here, first a check
// over a probe, then a probe over that check.
TEST_F(OnboardingModelTest, NewerOperationNeverLeavesButtonsBusy)
{
    storeConsole();
    model.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
    routing.answerAll();
    EXPECT_TRUE(model.probing());
    model.checkKey(); // Return in the key field while the probe runs
    routing.answerAll();
    EXPECT_FALSE(model.probing());
    console.probes[0].done(fingerprintB);
    EXPECT_FALSE(model.pendingFingerprint()) << "the superseded fingerprint is dropped";

    model.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
    routing.answerAll();
    EXPECT_FALSE(model.checking());
    // Even a good answer counts for nothing once a probe has taken over. It must not end the
    // probing state either.
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_FALSE(model.checking());
    EXPECT_TRUE(model.probing());
    // A failed probe reports through keyError() just like a failed check, with the reason given to
    // unreachable() in brackets.
    console.probes[1].done(ProtectError::unreachable(QStringLiteral("Zeitüberschreitung")));
    EXPECT_FALSE(model.probing());
    EXPECT_EQ(model.keyError(), QStringLiteral("Die Konsole ist nicht erreichbar (Zeitüberschreitung)."));
}

TEST_F(OnboardingModelTest, TunnelRouteErrors)
{
    storeConsole();
    // The empty optional is the router's answer that there is no way to the console. The check
    // then ends with the tunnel's own error text and sends no request.
    routing.tunnelForward = std::optional<QString>();
    model.checkKey();
    routing.answerAll();
    EXPECT_EQ(model.keyError(), QStringLiteral("Die Konsole ist über den Tunnel gerade nicht erreichbar."));
    EXPECT_FALSE(model.checking());

    routing.tunnelForward = std::optional<QString>(QStringLiteral("127.0.0.1:40001"));
    settings.fingerprint = QString();
    settings.tunnel = false;
    // An empty stored pin asks for trust first, so give the check a confirmed pin of nothing:
    // a stored console reached through the forward with no usable pin is refused.
    FakeOnboardingSettings noPin;
    noPin.host = QStringLiteral("192.168.1.1");
    noPin.fingerprint = fingerprintA;
    OnboardingModel other(console, routing, noPin);
    other.setSelectedHost(QStringLiteral("192.168.1.1"));
    other.checkKey();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.apiHost, QStringLiteral("127.0.0.1:40001"));
    EXPECT_EQ(console.checks[0].check.pin, fingerprintA);
}

// Away from home the router first opens a forward for the address; the
// check and the certificate probe go on once it answers.
TEST_F(OnboardingModelTest, TunnelForwardOpenedLaterCarriesCheckAndProbe)
{
    // The router is answered step by step with answer() here, which makes the wait in between
    // visible. checking() and probing() are true from the call on, yet the console sees nothing
    // until the forward is known.
    const QString forward = QStringLiteral("127.0.0.1:40001");
    storeConsole();
    model.checkKey();
    EXPECT_TRUE(model.checking());
    ASSERT_EQ(routing.resolves.size(), 1);
    EXPECT_EQ(routing.resolves[0].host, QStringLiteral("192.168.1.1"));
    EXPECT_TRUE(console.checks.isEmpty()) << "nothing goes out before the router answered";
    routing.answer(forward);
    ASSERT_EQ(console.checks.size(), 1);
    EXPECT_EQ(console.checks[0].check.apiHost, forward);
    EXPECT_EQ(console.checks[0].check.pin, fingerprintA);
    EXPECT_EQ(console.checks[0].check.apiKey, QStringLiteral("key"));
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    EXPECT_FALSE(model.checking());
    EXPECT_EQ(model.step(), OnboardingModel::Step::cameras);

    // A first contact with a tunnel set up: the fingerprint is read
    // through the forward too.
    FakeOnboardingConsole localConsole;
    FakeOnboardingSettings localSettings;
    localSettings.tunnel = true;
    OnboardingModel local(localConsole, routing, localSettings);
    // Only a manual address is given, and it is enough to start. With no pin stored, the check
    // becomes a probe.
    local.setManualHost(QStringLiteral("192.168.1.9"));
    local.checkKey();
    EXPECT_TRUE(local.probing());
    EXPECT_TRUE(localConsole.probes.isEmpty());
    routing.answer(forward);
    ASSERT_EQ(localConsole.probes.size(), 1);
    EXPECT_EQ(localConsole.probes[0].apiHost, forward);
    localConsole.probes[0].done(fingerprintB);
    EXPECT_EQ(local.pendingTrustReason(), OnboardingModel::TrustReason::firstContactWithTunnel);
    local.confirmTrust();
    // The forward used for the probe is not kept for the check: after the confirmation the router
    // is asked once more and has to answer again.
    routing.answer(forward);
    ASSERT_EQ(localConsole.checks.size(), 1);
    EXPECT_EQ(localConsole.checks[0].check.pin, fingerprintB);
}

// The router's answer for an address no longer shown, a page already left
// or an operation already replaced starts nothing and shows nothing.
TEST_F(OnboardingModelTest, LateRouterAnswerForWhatIsNoLongerAskedDoesNothing)
{
    // Each change is made between the request and the router's answer. The first two leave nothing
    // running; the third puts a new check in place of the old operation, and that check is still
    // waiting when the test looks.
    struct Case {
        const char* name;
        std::function<void(OnboardingModel&)> change;
        bool stillBusy; // a newer operation waits for its own answer
    } cases[] = {
        {"address changed", [](OnboardingModel& m) { m.setManualHost(QStringLiteral("192.168.1.99")); }, false},
        {"page left", [](OnboardingModel& m) { m.setStep(OnboardingModel::Step::console); }, false},
        {"newer check", [](OnboardingModel& m) { m.checkKey(); }, true},
    };
    for (const bool probe : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (probe ? " (probe)" : " (check)"));
            FakeOnboardingConsole localConsole;
            FakeOnboardingRouting localRouting;
            FakeOnboardingSettings localSettings;
            localSettings.host = QStringLiteral("192.168.1.1");
            localSettings.fingerprint = fingerprintA;
            OnboardingModel local(localConsole, localRouting, localSettings);
            local.setSelectedHost(QStringLiteral("192.168.1.1"));
            local.setStep(OnboardingModel::Step::key);
            if (probe)
                local.probeNewCertificate(OnboardingModel::TrustReason::certificateChanged);
            else
                local.checkKey();
            c.change(local);
            // For an operation that still counts, this answer would bring up the tunnel error, as
            // in TunnelRouteErrors, so an empty keyError() shows that it was dropped. In the
            // "newer check" case two resolves are waiting and the older one gets the answer, which
            // leaves the model busy with the newer.
            localRouting.answer(std::nullopt);
            EXPECT_TRUE(localConsole.checks.isEmpty());
            EXPECT_TRUE(localConsole.probes.isEmpty());
            EXPECT_FALSE(local.keyError()) << "no tunnel error for what is no longer asked";
            EXPECT_EQ(local.checking() || local.probing(), c.stillBusy);
        }
    }
}

TEST_F(OnboardingModelTest, ErrorTexts)
{
    // The texts hold umlauts as plain char strings, hence the fromUtf8() in the comparison below.
    // For an HTTP error the status becomes part of the text: http(500) ends in "Fehler 500".
    struct Case {
        ProtectError error;
        const char* text;
    } cases[] = {
        {ProtectError::unauthorized(), "Der API-Schlüssel wurde abgelehnt."},
        {ProtectError::invalidHost(), "Die Adresse der Konsole ist ungültig."},
        {ProtectError::http(500), "Die Konsole antwortete mit Fehler 500."},
        {ProtectError::decoding(), "Die Antwort der Konsole war unerwartet."},
    };
    storeConsole();
    // The loop counter is also the index of the check, because each round adds exactly one to the
    // same list. It fits only as long as no check is sent before the loop. An error from the round
    // before must not keep the next check from running.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        model.checkKey();
        routing.answerAll();
        answerCheck(i, cases[i].error);
        EXPECT_EQ(model.keyError(), QString::fromUtf8(cases[i].text));
        EXPECT_FALSE(model.certificateChanged());
        EXPECT_FALSE(model.checking());
    }
}

// Each good check chooses the cameras anew from the stored entries. With no entry linked to a
// camera, the connected ones are picked, here c1 and c3, with person as their trigger. Once an
// entry is linked, only linked cameras with at least one trigger are picked.
TEST_F(OnboardingModelTest, PreselectionFollowsStoredEntries)
{
    storeConsole();
    const QList<ProtectCamera> listed{fakeCamera("c1", "Tür", true), fakeCamera("c2", "Hof", false),
                                      fakeCamera("c3", "Garten", true)};
    model.checkKey();
    routing.answerAll();
    answerCheck(0, listed);
    EXPECT_EQ(model.selectedCameraIds(), (QSet<QString>{"c1", "c3"})) << "only connected cameras";
    EXPECT_EQ(model.triggersFor("c1"), TriggerKindSet{TriggerKind::person}) << "motion is no default kind";
    EXPECT_EQ(model.triggerTab(), QStringLiteral("c1"));

    // c3 is linked but has no triggers, which means it was switched off. It must not be picked
    // again, and since a linked entry exists, the connected c1 is not picked by default either.
    // With nothing picked, the trigger tab is empty as well.
    WebhookMapping linked;
    linked.protectCameraId = QStringLiteral("c3");
    linked.triggers = {};
    settings.entries = {linked};
    model.checkKey();
    routing.answerAll();
    answerCheck(1, listed);
    EXPECT_TRUE(model.selectedCameraIds().isEmpty());
    EXPECT_TRUE(model.triggersFor("c3").isEmpty());
    EXPECT_TRUE(model.triggerTab().isEmpty());

    // One trigger is enough to pick c3 again, and it keeps its stored ring instead of the default
    // person.
    settings.entries[0].triggers = {TriggerKind::ring};
    model.checkKey();
    routing.answerAll();
    answerCheck(2, listed);
    EXPECT_EQ(model.selectedCameraIds(), QSet<QString>{"c3"});
    EXPECT_EQ(model.triggersFor("c3"), TriggerKindSet{TriggerKind::ring});
}

// finish() merges the picked cameras into the stored entries instead of replacing the list. An
// entry without a camera that matches no picked name stays as it was, one with a matching label is
// adopted, one whose camera is no longer picked stays but loses its triggers, and a picked camera
// without an entry is appended. Three stored entries and one new one make four.
TEST_F(OnboardingModelTest, FinishAdoptsUpdatesAndAppendsEntries)
{
    storeConsole();
    WebhookMapping webhookOnly;
    webhookOnly.label = QStringLiteral("Klingel");
    webhookOnly.webhookId = QStringLiteral("w1");
    WebhookMapping byName;
    // "  hof " has to match the camera "Hof": labels are compared without the white space around
    // them and without regard to case.
    byName.label = QStringLiteral("  hof ");
    WebhookMapping gone;
    gone.protectCameraId = QStringLiteral("old");
    gone.triggers = {TriggerKind::person};
    settings.entries = {webhookOnly, byName, gone};

    model.checkKey();
    routing.answerAll();
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür"), fakeCamera("c2", "Hof"), fakeCamera("c3", "Garten")});
    EXPECT_TRUE(model.selectedCameraIds().isEmpty()) << "a linked entry exists, its camera is not listed";
    model.toggleCamera("c1");
    model.toggleCamera("c3");
    // Toggling twice leaves c3 unpicked, so it must get no entry at the end.
    model.toggleCamera("c3"); // off again
    model.toggleCamera("c2");
    model.setTriggers("c1", {TriggerKind::ring});
    model.goToTriggers();
    EXPECT_EQ(model.triggerTab(), QStringLiteral("c1"));

    bool finished = false;
    // The callback runs once everything is stored, so the entries are compared only after it was
    // called.
    model.setOnFinish([&] { finished = true; });
    model.finish();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return finished; }));
    EXPECT_EQ(routing.settingsChanges, 1);
    EXPECT_EQ(routing.reconnects, 1);

    ASSERT_EQ(settings.entries.size(), 4);
    EXPECT_EQ(settings.entries[0], webhookOnly);
    EXPECT_EQ(settings.entries[1].protectCameraId, QStringLiteral("c2")) << "adopted, not duplicated";
    EXPECT_EQ(settings.entries[1].triggers, TriggerKindSet{TriggerKind::person});
    EXPECT_EQ(settings.entries[2].protectCameraId, QStringLiteral("old"));
    // The entry itself is kept for a camera the console no longer lists; without triggers it is
    // just no longer picked.
    EXPECT_TRUE(settings.entries[2].triggers.isEmpty());
    const WebhookMapping& added = settings.entries[3];
    EXPECT_EQ(added.protectCameraId, QStringLiteral("c1"));
    EXPECT_EQ(added.label, QStringLiteral("Tür"));
    EXPECT_EQ(added.triggers, TriggerKindSet{TriggerKind::ring});
    EXPECT_FALSE(added.webhookTriggerEnabled);
    EXPECT_EQ(added.streamQuality, StreamQuality::medium);
    EXPECT_EQ(settings.apiKey, QStringLiteral("key"));
    // The key is stored for the console it was checked with, before that
    // console's address is saved.
    EXPECT_EQ(settings.apiKeyHost, settings.host);
}

// No keyring service runs: the key page holds what the person asked for
// (nothing goes to the console, not even for its certificate) and goes on
// with it by itself once one runs; a change of the key or the address
// drops what it held.
TEST_F(OnboardingModelTest, WithoutAKeyringServiceTheKeyPageHoldsUntilOneRuns)
{
    using Step = OnboardingModel::Step;
    // A first start: no console stored, the key typed in and sent.
    settings.missingKeyring = true;
    model.setStep(Step::key);
    model.setSelectedHost(QStringLiteral("192.168.1.1"));
    model.setApiKey(QStringLiteral("secret"));
    EXPECT_TRUE(model.keyringMissing());
    model.checkKey();
    routing.answerAll();
    EXPECT_TRUE(console.probes.isEmpty() && console.checks.isEmpty()) << "the key page went on";
    EXPECT_TRUE(model.waitingForKeyring());
    EXPECT_FALSE(model.checking() || model.probing());
    // The setter also tells the model, which takes up the held check by itself. It still starts
    // with the router, so the probe appears after answerAll().
    settings.setKeyringMissing(false);
    EXPECT_FALSE(model.waitingForKeyring());
    routing.answerAll();
    ASSERT_EQ(console.probes.size(), 1) << "the certificate is shown once a keyring service runs";

    // Held again; the person changes the key meanwhile: nothing goes on by
    // itself.
    model.resetTrust();
    // The service has to be missing before checkKey() is called, or the check would start instead
    // of being held. The new key then drops what was held, and the count of probes stays at one
    // when the service is back.
    settings.setKeyringMissing(true);
    model.checkKey();
    model.setApiKey(QStringLiteral("anderer"));
    EXPECT_FALSE(model.waitingForKeyring());
    settings.setKeyringMissing(false);
    routing.answerAll();
    EXPECT_EQ(console.probes.size(), 1);

    // The service goes before the last step: the key is refused, the key
    // page says why and writes it once a service runs again.
    storeConsole();
    // A count instead of a flag: finish must not be reported while the key is refused, and the
    // wait further down looks for exactly one call.
    int finishes = 0;
    model.setOnFinish([&] { ++finishes; });
    model.checkKey();
    routing.answerAll();
    ASSERT_EQ(console.checks.size(), 1);
    answerCheck(0, QList<ProtectCamera>{fakeCamera("c1", "Tür")});
    ASSERT_EQ(model.step(), Step::cameras);
    model.setStep(Step::travel);
    settings.setKeyringMissing(true);
    model.finish();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !model.saving(); }));
    // A refused key undoes the finish: the model goes back from the travel page to the key page,
    // shows the reason and waits, and the callback is not run.
    EXPECT_EQ(model.step(), Step::key);
    EXPECT_EQ(model.keyError(), OnboardingModel::keychainRefusedText);
    EXPECT_TRUE(model.waitingForKeyring());
    EXPECT_EQ(finishes, 0);
    // What is held this time is the saving, not a check. It is taken up again with the key and
    // address already checked, so the person need not go through the pages again.
    settings.setKeyringMissing(false);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return finishes == 1; }));
    EXPECT_EQ(settings.apiKey, QStringLiteral("key"));
    EXPECT_EQ(settings.host, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(console.checks.size(), 1) << "nothing was checked again";
}

// finish() does not need a check to have run. An empty key means that the stored one is removed,
// not kept. The name saved for the console is the fourth value of the scan's result, "Heimkonsole
// Pro", and not the third, "konsole".
TEST_F(OnboardingModelTest, FinishWithEmptyKeyRemovesStoredKeyAndNamesConsole)
{
    settings.apiKey = QStringLiteral("old");
    model.scan();
    console.scans[0]({DiscoveredConsole{QStringLiteral("192.168.1.5"), std::nullopt, QStringLiteral("konsole"),
                                        QStringLiteral("Heimkonsole Pro")}});
    model.finish();
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !model.saving(); }));
    EXPECT_FALSE(settings.apiKey);
    EXPECT_EQ(settings.consoleName, QStringLiteral("Heimkonsole Pro"));
    EXPECT_EQ(settings.host, QStringLiteral("192.168.1.5"));
}

TEST_F(OnboardingModelTest, EachStartGetsAFreshModelReadiedForItsPage)
{
    using Step = OnboardingModel::Step;
    settings.host = QStringLiteral("192.168.1.1");
    settings.fingerprint = fingerprintA;
    settings.apiKey = QStringLiteral("stored-key");
    // The pages from the cameras on need a list of cameras, which a fresh model does not have.
    // Starting there shows the key page with the stored key filled in and checks it at once.
    // Starting at the key page leaves the field empty and checks nothing.
    struct Case {
        Step start;
        Step shown;
        bool storedHost;
        bool storedKey;
        bool scans;
        bool checks;
    };
    const Case cases[] = {
        {Step::welcome, Step::welcome, true, false, false, false},
        {Step::console, Step::console, true, false, true, false},
        {Step::key, Step::key, true, false, false, false},
        {Step::cameras, Step::key, true, true, false, true},
        {Step::triggers, Step::key, true, true, false, true},
        {Step::travel, Step::key, true, true, false, true},
    };
    const OnboardingModelFactory models(console, routing, settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.start));
        // The console fake is shared by all cases, so the scans of the round before have to go for
        // the count below to mean this round.
        console.scans.clear();
        const auto made = models.make(c.start);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->step(), c.shown);
        EXPECT_EQ(made->selectedHost(), c.storedHost ? settings.host : QString());
        // The console page's address field shows the address in use.
        EXPECT_EQ(made->manualHost(), c.storedHost ? settings.host : QString());
        EXPECT_EQ(made->apiKey(), c.storedKey ? QStringLiteral("stored-key") : QString());
        // Nothing starts before the page shows.
        EXPECT_TRUE(console.scans.isEmpty());
        EXPECT_FALSE(made->checking());
        // make() only prepares the model; the scan or check starts with beginAt(). checking() is
        // already true without an answer from the router.
        made->beginAt(c.start);
        EXPECT_EQ(console.scans.size(), c.scans ? 1 : 0);
        EXPECT_EQ(made->checking(), c.checks);
    }
}

// Raw numbers run from 0 for welcome to 5 for travel. A number outside, on either side, gives no
// step instead of being moved to the nearest one. stepFromRaw() is static, so no fixture is
// needed.
TEST(OnboardingModelStep, RawValues)
{
    EXPECT_EQ(OnboardingModel::stepFromRaw(0), OnboardingModel::Step::welcome);
    EXPECT_EQ(OnboardingModel::stepFromRaw(5), OnboardingModel::Step::travel);
    EXPECT_FALSE(OnboardingModel::stepFromRaw(6));
    EXPECT_FALSE(OnboardingModel::stepFromRaw(-1));
}

} // namespace
