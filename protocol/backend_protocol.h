#pragma once
// What the game's backend client and the backend service agree on: routes,
// headers, field names, error codes and the request signature.
//
// Wire form: every operation is `POST <route>` with a JSON object body and a JSON
// object reply. Success: HTTP 200 and {"ok":true, ...}. Failure: an HTTP status
// and {"ok":false,"code":<ErrorCode>,"message":"..."}.
//
// Every request carries the app's key pair proof:
//   X-Padlark-Api-Key:   the app's apiKey
//   X-Padlark-Timestamp: unix seconds when the request was made
//   X-Padlark-Signature: request_signature(secretKey, method, path, timestamp, body)
// and, when a player acts, that player's session token in X-Padlark-Session.
//
// Units: times are unix seconds; queue expiries and receive time-outs are
// milliseconds; timer lengths are seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// ---- Application error codes ----------------------------------------------
// The first nine are the ones the game tells apart; the rest are the backend's own.
enum class ErrorCode : int {
    None = 0,
    InvalidParameters = 1400,     // malformed body, wrong types, missing or oversized fields
    NotAuthorized = 1401,         // bad key/signature/timestamp, no or wrong session, too many tries
    InternalError = 1500,         // the store failed; nothing was written
    UserNotFound = 2000,          // the user named by the call does not exist
    UserNameTaken = 2001,
    PasswordMismatch = 2002,      // name and password do not match
    OldPasswordMismatch = 2003,
    EmailTaken = 2005,
    OtherUserNotFound = 2006,     // a second user named by the call (buddy, member, push target)
    NoDocumentFound = 2601,
    QueueEmpty = 2602,            // receive waited its time-out and no message came
    QueueFull = 2603,
    NotFound = 2604,              // no queue, timer, score, group or request of that name
    RouteNotFound = 1404,
    BodyTooLarge = 1413,
    TooManyWaits = 1429,          // too many receives waiting at once
};

// HTTP status that goes with an error code.
int http_status_for(ErrorCode code);
// Short English text for logs and the reply's "message".
std::string_view error_text(ErrorCode code);

// ---- Headers ---------------------------------------------------------------
inline constexpr std::string_view kHeaderApiKey = "X-Padlark-Api-Key";
inline constexpr std::string_view kHeaderTimestamp = "X-Padlark-Timestamp";
inline constexpr std::string_view kHeaderSignature = "X-Padlark-Signature";
inline constexpr std::string_view kHeaderSession = "X-Padlark-Session";
// A voucher from a trusted service allowing one write on another player's record (protocol/voucher.h).
inline constexpr std::string_view kHeaderVouch = "X-Padlark-Vouch";
// Sent by the server with any reply to a session past half its life: the renewed token.
inline constexpr std::string_view kHeaderRenewedSession = "X-Padlark-Session-Renewed";

// Hex HMAC-SHA256 under `secret_key` over "METHOD\nPATH\nTIMESTAMP\nBODY".
std::string request_signature(std::string_view secret_key, std::string_view method, std::string_view path,
                              std::string_view timestamp, std::string_view body);

// ---- Routes ----------------------------------------------------------------
namespace route {
inline constexpr std::string_view kUserCreate = "/v1/user/create";
inline constexpr std::string_view kUserAuthenticate = "/v1/user/authenticate";
inline constexpr std::string_view kUserFetch = "/v1/user/fetch";
inline constexpr std::string_view kUserReplacePassword = "/v1/user/password/replace";
inline constexpr std::string_view kUserResetPassword = "/v1/user/password/reset";
inline constexpr std::string_view kSessionRenew = "/v1/session/renew";
inline constexpr std::string_view kStorageInsert = "/v1/storage/insert";
inline constexpr std::string_view kStorageFind = "/v1/storage/find";
inline constexpr std::string_view kStorageMerge = "/v1/storage/merge";
inline constexpr std::string_view kScoreSave = "/v1/score/save";
inline constexpr std::string_view kScoreLast = "/v1/score/last";
inline constexpr std::string_view kScoreTopByDate = "/v1/score/top";
inline constexpr std::string_view kScoreTopInGroup = "/v1/score/group";
inline constexpr std::string_view kBuddyRequest = "/v1/buddy/request";
inline constexpr std::string_view kBuddyAccept = "/v1/buddy/accept";
inline constexpr std::string_view kGroupCreate = "/v1/group/create";
inline constexpr std::string_view kGroupAdd = "/v1/group/add";
inline constexpr std::string_view kGroupList = "/v1/group/list";
inline constexpr std::string_view kQueueCreate = "/v1/queue/create";
inline constexpr std::string_view kQueueSend = "/v1/queue/send";
inline constexpr std::string_view kQueueReceive = "/v1/queue/receive";
inline constexpr std::string_view kTimerSet = "/v1/timer/set";
inline constexpr std::string_view kTimerBegin = "/v1/timer/begin";
inline constexpr std::string_view kTimerQuery = "/v1/timer/query";
inline constexpr std::string_view kPushRegister = "/v1/push/register";
inline constexpr std::string_view kPushSend = "/v1/push/send";
// The device side: a device presents its registered token and takes its messages.
inline constexpr std::string_view kPushPoll = "/v1/push/poll";
inline constexpr std::string_view kSocialLink = "/v1/social/link";
// Browser pages (no app signature): the password reset link leads here.
inline constexpr std::string_view kResetPage = "/reset";
inline constexpr std::string_view kHealth = "/v1/health";
}  // namespace route

// ---- Field names -----------------------------------------------------------
namespace field {
inline constexpr const char* kOk = "ok";
inline constexpr const char* kCode = "code";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kName = "name";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kOldPassword = "oldPassword";
inline constexpr const char* kNewPassword = "newPassword";
inline constexpr const char* kEmail = "email";
inline constexpr const char* kSession = "session";
inline constexpr const char* kSessionExpires = "sessionExpires";
inline constexpr const char* kDatabase = "database";
inline constexpr const char* kCollection = "collection";
inline constexpr const char* kDocument = "document";
inline constexpr const char* kDocuments = "documents";
inline constexpr const char* kId = "id";
inline constexpr const char* kJson = "json";
inline constexpr const char* kKey = "key";
inline constexpr const char* kValue = "value";
inline constexpr const char* kKeys = "keys";
inline constexpr const char* kGame = "game";
inline constexpr const char* kUser = "user";
inline constexpr const char* kScores = "scores";
inline constexpr const char* kTime = "time";
inline constexpr const char* kStart = "start";
inline constexpr const char* kEnd = "end";
inline constexpr const char* kMax = "max";
inline constexpr const char* kOwner = "owner";
inline constexpr const char* kGroup = "group";
inline constexpr const char* kGroups = "groups";
inline constexpr const char* kNames = "names";
inline constexpr const char* kBuddy = "buddy";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kPayload = "payload";
inline constexpr const char* kExpiry = "expiry";
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kMessages = "messages";
inline constexpr const char* kSender = "sender";
inline constexpr const char* kSentAt = "sentAt";
inline constexpr const char* kSeconds = "seconds";
inline constexpr const char* kStartTime = "startTime";
inline constexpr const char* kEndTime = "endTime";
inline constexpr const char* kDeviceToken = "deviceToken";
inline constexpr const char* kDeviceType = "deviceType";
inline constexpr const char* kText = "text";
inline constexpr const char* kDevices = "devices";
inline constexpr const char* kSocialId = "socialId";
inline constexpr const char* kAccessToken = "accessToken";
inline constexpr const char* kFirstName = "firstName";
inline constexpr const char* kCreated = "created";
}  // namespace field

// ---- Social provider access tokens ------------------------------------------
// The social provider signs its access tokens with a key it shares with the
// backend (setting server.socialProviderKey). Form:
//   base64url({"v":1,"id":<social user id>,"first_name":<text>,"exp":<unix s>}) "." base64url(HMAC)
struct SocialClaims {
    std::string user_id;
    std::string first_name;
    std::int64_t expires_at = 0;
};
std::string issue_social_access_token(const SocialClaims& claims, std::string_view key);
std::optional<SocialClaims> verify_social_access_token(std::string_view token, std::string_view key,
                                                       std::int64_t now);

}  // namespace protocol
