#include <gtest/gtest.h>

#include <chrono>

#include "base/utc_time.h"
#include "tests/tools/orvpak_fixture.h"
#include "tools/orvpak/cli.h"
#include "tools/orvpak/manifest_signer.h"
#include "tools/orvpak/publish.h"
#include "tools/orvpak/signed_manifest.h"

using namespace orvpaktest;

namespace {

bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Makes a key under `temp` and returns its public key text.
std::string makeKey(const fs::path& keyFile) {
    const CliResult result = runCli({"keygen", keyFile.u8string()});
    EXPECT_EQ(result.code, orvpak::kExitOk) << result.err;
    return result.out.substr(0, orvpak::kPublicKeyHexSize);
}

orvpak::PublishSummary publishSigned(const fs::path& client, const fs::path& out,
                                     const fs::path& key, int64_t now = 0,
                                     uint32_t expiresDays = orvpak::kDefaultExpiresDays) {
    orvpak::PublishOptions options;
    options.clientDir = client;
    options.outDir = out;
    options.baseUrl = "https://cdn.test/game/";
    options.signKey = key;
    options.now = now;
    options.expiresDays = expiresDays;
    orvpak::PublishSummary summary;
    std::string error;
    EXPECT_TRUE(orvpak::publish(options, summary, error)) << error;
    return summary;
}

// The verify-manifest verdict: the exit code and what it printed.
CliResult verifyWith(const fs::path& out, const std::string& key) {
    return runCli({"verify-manifest", out.u8string(), "--key", key});
}

}  // namespace

TEST(Signing, KeygenWritesAnOwnerOnlyKeyOnceAndPrintsThePublicKey) {
    TempFolder temp;
    const CliResult made = runCli({"keygen", (temp / "k.pem").u8string()});
    ASSERT_EQ(made.code, orvpak::kExitOk) << made.err;
    ASSERT_EQ(made.out.size(), orvpak::kPublicKeyHexSize + 1);
    EXPECT_TRUE(isLowerHex(made.out.substr(0, orvpak::kPublicKeyHexSize)));
    const std::string pem = readBytes(temp / "k.pem");
    EXPECT_NE(pem.find("PRIVATE KEY-----"), std::string::npos);
#ifndef _WIN32
    EXPECT_EQ(fs::status(temp / "k.pem").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    const CliResult again = runCli({"keygen", (temp / "k.pem").u8string()});
    EXPECT_EQ(again.code, orvpak::kExitFailed);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(readBytes(temp / "k.pem"), pem);
    EXPECT_EQ(snapshot(temp.path()).size(), 1u);  // no temp file left behind
}

TEST(Signing, TamperedManifestSignatureOrKeyIsRefused) {
    TempFolder temp;
    writeSampleClient(temp / "client");
    const std::string key = makeKey(temp / "k.pem");
    const std::string otherKey = makeKey(temp / "other.pem");
    const CliResult published =
        runCli({"publish", (temp / "client").u8string(), (temp / "out").u8string(), "--base-url",
                "https://h/", "--sign-key", (temp / "k.pem").u8string()});
    ASSERT_EQ(published.code, orvpak::kExitOk) << published.err;
    const fs::path manifest = temp / "out/pc/manifest.json";
    const fs::path signature = temp / "out/pc/manifest.json.sig";
    ASSERT_EQ(readBytes(signature).size(), orvpak::kSignatureSize);

    CliResult result = verifyWith(temp / "out", key);
    EXPECT_EQ(result.code, orvpak::kExitOk) << result.err;
    EXPECT_NE(result.out.find("sequence 1, expires "), std::string::npos) << result.out;

    const auto refused = [&](const std::string& withKey, const std::string& says) {
        const CliResult verdict = verifyWith(temp / "out", withKey);
        EXPECT_EQ(verdict.code, orvpak::kExitFailed) << says;
        EXPECT_NE(verdict.err.find(says), std::string::npos) << verdict.err;
    };
    refused(otherKey, "manifest signature is not valid");
    refused(key.substr(2), "128 hex digits");
    refused(std::string(128, 'g'), "128 hex digits");
    refused(std::string(128, '0'), "not a point of the P-256 curve");

    for (const fs::path& file : {manifest, signature}) {
        const std::string good = readBytes(file);
        for (const size_t at : {size_t{0}, good.size() / 2, good.size() - 1}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ 0x01);
            writeBytes(file, bad);
            refused(key, "manifest signature is not valid");
        }
        writeBytes(file, good.substr(0, good.size() - 1));
        refused(key, "manifest signature is not valid");
        writeBytes(file, good);
    }
    fs::remove(signature);
    refused(key, "manifest signature missing");
}

// The mirrors are part of the signed bytes: no host can put itself first in the list.
TEST(Signing, MirrorsListIsCoveredByTheSignature) {
    TempFolder temp;
    writeBytes(temp / "client/a.dat", "a");
    const std::string key = makeKey(temp / "k.pem");
    ASSERT_EQ(runCli({"publish", (temp / "client").u8string(), (temp / "out").u8string(),
                      "--base-url=https://h/", "--mirror=https://m1", "--mirror=https://m2",
                      "--sign-key", (temp / "k.pem").u8string()})
                  .code,
              orvpak::kExitOk);
    EXPECT_EQ(verifyWith(temp / "out", key).code, orvpak::kExitOk);
    const fs::path manifest = temp / "out/pc/manifest.json";
    std::string edited = readBytes(manifest);
    const size_t list = edited.find("[\"https://m1\", \"https://m2\"]");
    ASSERT_NE(list, std::string::npos) << edited;
    EXPECT_GT(list, edited.find("\"expires\""));
    writeBytes(manifest, edited.insert(list + 1, "\"https://x\", "));
    const CliResult verdict = verifyWith(temp / "out", key);
    EXPECT_NE(verdict.err.find("manifest signature is not valid"), std::string::npos)
        << verdict.err;
}

TEST(Signing, SequenceCountsUpAcrossReleasesAndExpiryFollowsTheDays) {
    TempFolder temp;
    writeSampleClient(temp / "client");
    const std::string key = makeKey(temp / "k.pem");
    const int64_t published = 1700000000;  // 2023-11-14T22:13:20Z
    orvpak::PublishSummary first = publishSigned(temp / "client", temp / "out", temp / "k.pem",
                                                 published, 7);
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.expires, "2023-11-21T22:13:20Z");
    const std::string manifest = readBytes(temp / "out/pc/manifest.json");
    EXPECT_NE(manifest.find("\"sequence\": 1,"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"expires\": \"2023-11-21T22:13:20Z\""), std::string::npos);
    const CliResult stale = verifyWith(temp / "out", key);
    EXPECT_EQ(stale.code, orvpak::kExitFailed);
    EXPECT_NE(stale.err.find("manifest has expired"), std::string::npos) << stale.err;

    // The same client signed again is a new release: its expiry moved.
    const orvpak::PublishSummary second =
        publishSigned(temp / "client", temp / "out", temp / "k.pem");
    EXPECT_TRUE(second.newRelease);
    EXPECT_EQ(second.release, first.release + 1);
    EXPECT_EQ(second.sequence, 2u);
    EXPECT_EQ(verifyWith(temp / "out", key).code, orvpak::kExitOk);

    // An unsigned release in between takes the stale signature away and never takes the
    // sequence back, however many come before the next signed one.
    writeBytes(temp / "client/new.dat", "new");
    const CliResult unsigned_ = runCli({"publish", (temp / "client").u8string(),
                                        (temp / "out").u8string(), "--base-url", "https://h/"});
    ASSERT_EQ(unsigned_.code, orvpak::kExitOk) << unsigned_.err;
    EXPECT_EQ(readBytes(temp / "out/pc/manifest.json").find("\"sequence\""), std::string::npos);
    EXPECT_EQ(readBytes(temp / "out/pc/manifest.json").find("\"expires\""), std::string::npos);
    EXPECT_FALSE(fs::exists(temp / "out/pc/manifest.json.sig"));
    EXPECT_EQ(publishSigned(temp / "client", temp / "out", temp / "k.pem").sequence, 4u);
    for (int i = 0; i < 4; ++i) {
        writeBytes(temp / "client/new.dat", "newer " + std::to_string(i));
        ASSERT_EQ(runCli({"publish", (temp / "client").u8string(), (temp / "out").u8string(),
                          "--base-url", "https://h/"})
                      .code,
                  orvpak::kExitOk);
    }
    EXPECT_EQ(publishSigned(temp / "client", temp / "out", temp / "k.pem").sequence, 9u);
    // Published within the same second, the new signature (as long as the old one) still
    // bears a later second: a server's ETag and Last-Modified tell the two apart.
    const auto secondOf = [](const fs::path& path) {
        return std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(path).time_since_epoch());
    };
    const auto before = secondOf(temp / "out/pc/manifest.json.sig");
    publishSigned(temp / "client", temp / "out", temp / "k.pem");
    EXPECT_GT(secondOf(temp / "out/pc/manifest.json.sig"), before);
}

// A throwaway key made for this test by the native `orvpak keygen` and never used for
// anything else, with a signature of kVectorMessage made by OpenSSL. Both builds must read
// the key as written and in its "EC PRIVATE KEY" form, and agree on every signature.
constexpr char kVectorPkcs8[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgytCYccoJSc5AB6Ah\n"
    "KL2OyVfiIgD+aud0kDOjFR2Rq6ChRANCAAT7Bw1UNsqYBLRFGjhNGYfwxjO8Zph8\n"
    "OePDwsNYU9r8TKzjbiRkiURxItX/u5744MsWLpVt5O5xzzOW5ECI3mPk\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kVectorSec1[] =
    "-----BEGIN EC PRIVATE KEY-----\r\n"
    "MHcCAQEEIMrQmHHKCUnOQAegISi9jslX4iIA/mrndJAzoxUdkaugoAoGCCqGSM49\r\n"
    "AwEHoUQDQgAE+wcNVDbKmAS0RRo4TRmH8MYzvGaYfDnjw8LDWFPa/Eys424kZIlE\r\n"
    "cSLV/7ue+ODLFi6VbeTucc8zluRAiN5j5A==\r\n"
    "-----END EC PRIVATE KEY-----\r\n";
constexpr char kVectorPublicKey[] =
    "fb070d5436ca9804b4451a384d1987f0c633bc66987c39e3c3c2c35853dafc4c"
    "ace36e246489447122d5ffbb9ef8e0cb162e956de4ee71cf3396e44088de63e4";
constexpr char kVectorMessage[] = "orvane signing cross-check\n";
constexpr unsigned char kVectorSignature[] = {
    0xee, 0xac, 0xca, 0x8c, 0x46, 0xcb, 0xc7, 0x5f, 0x29, 0x4f, 0x50, 0x2e, 0x6c, 0xab, 0xd6, 0xf5,
    0x98, 0xe2, 0x79, 0xf6, 0x84, 0x92, 0xd7, 0x20, 0x99, 0x03, 0xdf, 0xa7, 0x5d, 0x41, 0xc8, 0x70,
    0xb0, 0xf6, 0x0d, 0x6d, 0x4f, 0x06, 0xe8, 0xa2, 0xc6, 0xfa, 0x9c, 0x72, 0xb6, 0x44, 0x8a, 0x27,
    0x48, 0x6b, 0xbb, 0x39, 0x4b, 0xb5, 0x5a, 0x08, 0xbe, 0x39, 0x1d, 0x16, 0xe2, 0xcb, 0x80, 0xb6};

TEST(Signing, KeyFilesAndSignaturesCrossBetweenBuilds) {
    TempFolder temp;
    const std::string message = kVectorMessage;
    const std::string nativeSignature(reinterpret_cast<const char*>(kVectorSignature),
                                      sizeof(kVectorSignature));
    std::string problem;
    EXPECT_TRUE(orvpak::verifySignature(kVectorPublicKey, message, nativeSignature, problem))
        << problem;
    for (const char* pem : {kVectorPkcs8, kVectorSec1}) {
        writeBytes(temp / "vector.pem", pem);
        orvpak::SigningKey key;
        std::string error, signature;
        ASSERT_TRUE(key.load(temp / "vector.pem", error)) << error;
        EXPECT_EQ(key.publicKeyHex(), kVectorPublicKey);
        ASSERT_TRUE(key.sign(message, signature, error)) << error;
        EXPECT_TRUE(orvpak::verifySignature(kVectorPublicKey, message, signature, problem))
            << problem;
    }
    // A key on another curve (a throwaway P-384 key, SEC1) is refused rather than misread.
    writeBytes(temp / "p384.pem",
               "-----BEGIN EC PRIVATE KEY-----\n"
               "MIGkAgEBBDDhtECrl8nTMJJIF62mjwrM0ZbgLE8+Duf6cKYXb0W45Qx5yfwrw7U/\n"
               "Zgt2ziqmQgagBwYFK4EEACKhZANiAASwt5r8tahJf6mkmJ7P168O4+Dn1IiFILvd\n"
               "jUhEjTFnLUtXG0NCFYDdumG4Ey2aq/aT4K/Lrk3elZuUEXpKqrFiVfOg5Pza3O9S\n"
               "dWngcOdh2Wj02JfJsNdK31QVqAi4zMs=\n"
               "-----END EC PRIVATE KEY-----\n");
    orvpak::SigningKey other;
    std::string error;
    EXPECT_FALSE(other.load(temp / "p384.pem", error));
    EXPECT_NE(error.find("is not a P-256 private key"), std::string::npos) << error;
}

TEST(Signing, CommandLineMistakes) {
    TempFolder temp;
    writeBytes(temp / "client/a.dat", "a");
    writeBytes(temp / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
    const std::string client = (temp / "client").u8string(), out = (temp / "out").u8string();
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"publish", client, out, "--base-url=http://h", "--expires-days=3"},
         orvpak::kExitUsage, "only applies with --sign-key"},
        {{"publish", client, out, "--base-url=http://h", "--sign-key=k", "--expires-days=0"},
         orvpak::kExitUsage, "from 1 to 365 (got \"0\")"},
        {{"publish", client, out, "--base-url=http://h", "--sign-key=k", "--expires-days=366"},
         orvpak::kExitUsage, "from 1 to 365 (got \"366\"): until it expires"},
        {{"verify-manifest", out}, orvpak::kExitUsage, "needs --key HEX"},
        {{"keygen"}, orvpak::kExitUsage, "keygen takes KEYFILE, got 0"},
        {{"publish", client, out, "--base-url=http://h", "--sign-key",
          (temp / "not-a-key.pem").u8string()},
         orvpak::kExitFailed, "is not a P-256 private key"},
    };
    for (const auto& c : cases) {
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.code, c.code) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(temp / "out"));  // a key that cannot sign stops before any write
}

TEST(Signing, TimestampsRoundTripAndRejectImpossibleDates) {
    int64_t seconds = 0;
    ASSERT_TRUE(base::parseUtcTimestamp("2024-02-29T23:59:59Z", seconds));
    EXPECT_EQ(base::utcTimestamp(seconds), "2024-02-29T23:59:59Z");
    EXPECT_EQ(base::utcTimestamp(seconds + 1), "2024-03-01T00:00:00Z");
    EXPECT_EQ(base::utcTimestamp(0), "1970-01-01T00:00:00Z");
    ASSERT_TRUE(base::parseUtcTimestamp("2000-02-29T00:00:00Z", seconds));  // 400th year
    for (const char* bad : {"2023-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                            "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z", "2024-01-00T00:00:00Z",
                            "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z",
                            "2024-01-01 00:00:00Z", "2024-01-01T00:00:00", "+024-01-01T00:00:00Z"})
        EXPECT_FALSE(base::parseUtcTimestamp(bad, seconds)) << bad;
}
