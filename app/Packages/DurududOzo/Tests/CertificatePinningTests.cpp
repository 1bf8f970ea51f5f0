#include "DurududOzo/CertificatePinning.h"
#include "DurududOzo/PinnedCertificateCheck.h"

#include "TestCertificate.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(CertificatePinning, FingerprintIsUpperCaseSha256PairsJoinedByColons)
{
    const QString fingerprint = CertificatePinning::fingerprint(QByteArrayView("abc"));
    EXPECT_EQ(fingerprint,
              "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD");
    EXPECT_EQ(fingerprint.size(), 95);
}

TEST(CertificatePinning, DecideFollowsThePin)
{
    const QString presented = CertificatePinning::fingerprint(QByteArrayView("server"));
    EXPECT_EQ(CertificatePinning::decide(presented, std::nullopt), PinDecision::trustAndRemember(presented));
    EXPECT_EQ(CertificatePinning::decide(presented, presented), PinDecision::trust());
    EXPECT_EQ(CertificatePinning::decide(presented, presented.toLower()), PinDecision::reject())
        << "pins compare as exact, case-sensitive text";
    EXPECT_EQ(CertificatePinning::decide(presented, CertificatePinning::fingerprint(QByteArrayView("other"))),
              PinDecision::reject());
}

TEST(PinnedCertificateCheck, PinsTheFirstCertificateOnceAndRefusesAnother)
{
    const TestCertificate first = TestCertificate::generate();
    const TestCertificate second = TestCertificate::generate();
    QStringList reported;
    PinnedCertificateCheck check(std::nullopt, [&](const QString& fingerprint) { reported << fingerprint; });

    EXPECT_TRUE(check.admit(first.certificate));
    EXPECT_TRUE(check.admit(first.certificate));
    EXPECT_EQ(reported, QStringList{CertificatePinning::fingerprint(first.der())});
    EXPECT_EQ(check.pinnedFingerprint(), CertificatePinning::fingerprint(first.der()));
    EXPECT_FALSE(check.sawChangedCertificate());

    EXPECT_FALSE(check.admit(second.certificate));
    EXPECT_TRUE(check.sawChangedCertificate());
    EXPECT_EQ(check.pinnedFingerprint(), CertificatePinning::fingerprint(first.der())) << "the pin never moves";
    EXPECT_TRUE(check.admit(first.certificate));
    EXPECT_TRUE(check.sawChangedCertificate()) << "a changed certificate is remembered for good";
    EXPECT_TRUE(check.matchesPin(first.certificate));
    EXPECT_FALSE(check.matchesPin(second.certificate));
    EXPECT_EQ(reported.size(), 1);
}

TEST(PinnedCertificateCheck, MatchingPinPassesSilentlyAndInvalidationRefusesEverything)
{
    const TestCertificate cert = TestCertificate::generate();
    int reports = 0;
    PinnedCertificateCheck check(CertificatePinning::fingerprint(cert.der()), [&](const QString&) { ++reports; });
    EXPECT_TRUE(check.admit(cert.certificate));
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(check.admit(QSslCertificate())) << "no certificate, no trust";
    EXPECT_FALSE(check.sawChangedCertificate());

    check.invalidate();
    EXPECT_TRUE(check.isInvalidated());
    EXPECT_FALSE(check.admit(cert.certificate));
    EXPECT_FALSE(check.sawChangedCertificate());

    PinnedCertificateCheck unpinned(std::nullopt, [&](const QString&) { ++reports; });
    unpinned.invalidate();
    EXPECT_FALSE(unpinned.admit(cert.certificate));
    EXPECT_EQ(unpinned.pinnedFingerprint(), std::nullopt);
    EXPECT_EQ(reports, 0);
}
