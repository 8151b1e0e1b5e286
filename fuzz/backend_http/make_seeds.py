#!/usr/bin/env python3
# Writes the seed corpus of backend_http_fuzz: one request per route, as the
# game sends it (flag byte 1|2|8: signed, with the player's session, length set
# by the harness), plus a few raw ones. Run from this folder: ./make_seeds.py
import json, os

def req(method, target, body, flags=1 | 2 | 8, extra=""):
    b = body if isinstance(body, str) else json.dumps(body, separators=(",", ":"))
    head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n{extra}Content-Length: {len(b)}\r\n\r\n"
    return bytes([flags]) + (head + b).encode()

seeds = {
    "user_create": req("POST", "/v1/user/create", {"name": "ann", "password": "pw", "email": "ann@example.org"}, 1 | 8),
    "user_authenticate": req("POST", "/v1/user/authenticate", {"name": "fuzzer", "password": "secret-fuzzer"}, 1 | 8),
    "user_fetch": req("POST", "/v1/user/fetch", {"name": "fuzzer"}),
    "user_replace_password": req("POST", "/v1/user/password/replace", {"name": "fuzzer", "oldPassword": "secret-fuzzer", "newPassword": "secret-fuzzer"}),
    "user_reset_password": req("POST", "/v1/user/password/reset", {"name": "other"}, 1 | 8),
    "session_renew": req("POST", "/v1/session/renew", {}),
    "storage_insert": req("POST", "/v1/storage/insert", {"database": "player", "collection": "fuzzer", "document": {"name": "fuzzer", "wins": 1, "losses": 0}}),
    "storage_find": req("POST", "/v1/storage/find", {"database": "player", "collection": "fuzzer", "key": "name", "value": "fuzzer"}),
    "storage_merge": req("POST", "/v1/storage/merge", {"database": "player", "collection": "fuzzer", "id": "1", "keys": {"wins": 2, "stars": 3}}),
    "score_save": req("POST", "/v1/score/save", {"game": "Padlark", "user": "fuzzer", "value": 3}),
    "score_last": req("POST", "/v1/score/last", {"game": "Padlark", "user": "fuzzer"}),
    "score_top": req("POST", "/v1/score/top", {"game": "Padlark", "start": 0, "end": 2000000000000, "max": 10}),
    "score_group": req("POST", "/v1/score/group", {"game": "Padlark", "user": "fuzzer", "owner": "fuzzer", "group": "FriendsGroup"}),
    "buddy_request": req("POST", "/v1/buddy/request", {"user": "fuzzer", "buddy": "other", "message": "hi"}),
    "buddy_accept": req("POST", "/v1/buddy/accept", {"user": "other", "buddy": "fuzzer"}, 1 | 4 | 8),
    "group_create": req("POST", "/v1/group/create", {"owner": "fuzzer", "group": "FriendsGroup"}),
    "group_add": req("POST", "/v1/group/add", {"owner": "fuzzer", "group": "FriendsGroup", "names": ["other"]}),
    "group_list": req("POST", "/v1/group/list", {"user": "fuzzer"}),
    "queue_create": req("POST", "/v1/queue/create", {"name": "fuzzer", "description": "invitations"}),
    "queue_send": req("POST", "/v1/queue/send", {"name": "fuzzer", "payload": "invite", "expiry": 60000}, 1 | 4 | 8),
    "queue_receive": req("POST", "/v1/queue/receive", {"name": "fuzzer", "timeout": 10}),
    "timer_set": req("POST", "/v1/timer/set", {"name": "fuzzertimer", "seconds": 600}),
    "timer_begin": req("POST", "/v1/timer/begin", {"name": "fuzzertimer", "user": "fuzzer"}),
    "timer_query": req("POST", "/v1/timer/query", {"name": "fuzzertimer", "user": "fuzzer"}),
    "push_register": req("POST", "/v1/push/register", {"user": "fuzzer", "deviceToken": "dev1", "deviceType": "android"}),
    "push_send": req("POST", "/v1/push/send", {"user": "other", "text": "your turn"}),
    "push_poll": req("POST", "/v1/push/poll", {"deviceToken": "dev1"}),
    "social_link": req("POST", "/v1/social/link", {"socialId": "123", "accessToken": "abc"}),
    "health": req("POST", "/v1/health", {}),
    "reset_page": bytes([0]) + b"GET /reset?token=abc HTTP/1.1\r\nHost: x\r\n\r\n",
    "reset_form": bytes([8]) + b"POST /reset HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\ntoken=abc&password=newsecret",
    "unsigned": req("POST", "/v1/user/fetch", {"name": "fuzzer"}, 0),
    "chunked": bytes([1]) + b"POST /v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
    "pipelined": req("POST", "/v1/health", {}, 1 | 2) + req("POST", "/v1/user/fetch", {"name": "other"})[1:],
}
os.makedirs("seeds", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("seeds", name), "wb") as f:
        f.write(data)
