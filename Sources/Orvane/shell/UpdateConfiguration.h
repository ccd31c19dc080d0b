#pragma once
// Whether this build may look for updates at all: the update settings of
// the bundle's Info.plist, read strictly by their property-list types.
//   "OrvaneUpdateFeedURL"                      <string> https://host/…
//   "OrvaneUpdatePublicEDKey"                  <string> Base64 of the 32-byte Ed25519 key
//   "OrvaneUpdateRequireSignedFeed"            <true/>
//   "OrvaneUpdateVerifyBeforeExtraction"       <true/>
//   "OrvaneUpdateSignedFeedFailureExpiration"  <integer>0</integer> or <real>0</real>
// A text "true" or "0" is not the Boolean or the number.

#include "AppIdentity.h"

#include <QUrl>

#include <optional>
#include <string>

namespace ov {

struct UpdateConfiguration {
    static constexpr const char* feedURLKey = "OrvaneUpdateFeedURL";
    static constexpr const char* publicKeyKey = "OrvaneUpdatePublicEDKey";
    static constexpr const char* requireSignedFeedKey = "OrvaneUpdateRequireSignedFeed";
    static constexpr const char* verifyBeforeExtractionKey = "OrvaneUpdateVerifyBeforeExtraction";
    static constexpr const char* failureExpirationKey = "OrvaneUpdateSignedFeedFailureExpiration";

    QUrl feed;
    std::string publicKey;

    // The configuration when every test passes, in this order: the feed is
    // a URL, its scheme is https, it has a non-empty host, no user name and
    // no password; the key is Base64 of exactly 32 bytes; the signed-feed
    // and verify-before-extraction settings are the Boolean true; the
    // failure expiration is a number equal to 0. Nothing otherwise.
    static std::optional<UpdateConfiguration> read(const PlistDictionary& info);
};

} // namespace ov
