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
//   X-Padlark-Nonce:     a random text new for every request (new_request_nonce)
//   X-Padlark-Signature: request_signature(secretKey, {method, target, timestamp, nonce, session, body})
// and, when a player acts, that player's session token in X-Padlark-Session.
// The backend takes each nonce once within the timestamp window, so a request
// seen on the wire cannot be sent again.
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
    ServiceBusy = 1503,           // the service has too much work queued; try again shortly
};

// HTTP status that goes with an error code.
int http_status_for(ErrorCode code);
// Short English text for logs and the reply's "message".
std::string_view error_text(ErrorCode code);

// ---- Headers ---------------------------------------------------------------
inline constexpr std::string_view kHeaderApiKey = "X-Padlark-Api-Key";
inline constexpr std::string_view kHeaderTimestamp = "X-Padlark-Timestamp";
inline constexpr std::string_view kHeaderSignature = "X-Padlark-Signature";
inline constexpr std::string_view kHeaderNonce = "X-Padlark-Nonce";
inline constexpr std::string_view kHeaderSession = "X-Padlark-Session";
// A voucher from a trusted service allowing one write on another player's record (protocol/voucher.h).
inline constexpr std::string_view kHeaderVouch = "X-Padlark-Vouch";
// Sent by the server with any reply to a session past half its life: the renewed token.
inline constexpr std::string_view kHeaderRenewedSession = "X-Padlark-Session-Renewed";

// What the signature covers: everything of a request that changes its meaning.
struct SignedRequest {
    std::string_view method;
    std::string_view target;  // path with its query, as sent
    std::string_view timestamp;
    std::string_view nonce;
    std::string_view session;  // the session header's value, "" when none is sent
    std::string_view body;
};

// Hex HMAC-SHA256 under `secret_key` over
// "METHOD\nTARGET\nTIMESTAMP\nNONCE\nSESSION\nBODY".
std::string request_signature(std::string_view secret_key, const SignedRequest& request);

// 22 random base64url characters (128 bits).
std::string new_request_nonce();
// What a nonce may be: 16 to 64 base64url characters.
bool plausible_nonce(std::string_view nonce);

// ---- Routes ----------------------------------------------------------------
namespace route {
inline constexpr std::string_view kUserCreate = "/v1/user/create";
inline constexpr std::string_view kUserAuthenticate = "/v1/user/authenticate";
inline constexpr std::string_view kUserFetch = "/v1/user/fetch";
inline constexpr std::string_view kUserReplacePassword = "/v1/user/password/replace";
inline constexpr std::string_view kUserResetPassword = "/v1/user/password/reset";
inline constexpr std::string_view kSessionRenew = "/v1/session/renew";
// Ends every session of the signed-in player, on every device (this one too).
inline constexpr std::string_view kSessionEndAll = "/v1/session/end-all";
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
// Queue create: the one other player who may receive from the queue (a rematch
// queue's current opponent); a create by the owner of an existing queue updates it.
inline constexpr const char* kReader = "reader";
}  // namespace field

// ---- Queue names with rules of their own --------------------------------
// A player's rematch queue: this prefix and the owner's user name. Only the
// owner sends into it; only the reader he names (his current opponent) receives.
// A queue named exactly by a user name is that player's invitation queue: only
// he creates it and receives from it; others send, a few live messages each.
inline constexpr std::string_view kRematchQueuePrefix = "RematchQueueCreatedBy";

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
