#pragma once
// The lives bookkeeping the menu scene runs on "Main Camera": each account's
// 30-day backend timer ("<name>timer") and the reading of the players' lives
// from their versus-people records into "lifesleft" / "lifesleftp2". The
// menu's start-up and every login call it; sign-up creates the timer.
#include <functional>
#include <string>

#include "platform/engine/component.h"

class TimerForLives : public engine::Component {
public:
    // The end of player 1's timer as last read (50: none read since a timer was made).
    int EndTimerDay = 50, EndTimerHours = 50, EndTimerMinute = 50, EndTimerMonth = 50;
    bool isdataupdated = false;
    bool isplayer1Data = false;

    static constexpr long long timer_seconds = 2592000;  // 30 days

    // Told when player 2's lives lookup has ended, answered or not (wired by the scene).
    std::function<void()> player2LivesRead;

    void OnSignUpSuccessfullSetTimer(const std::string& name);
    void OnLoginStartTimer();
    void TimerStatusCall();
    void LifesDocumentFetchCall();
    void LifesDocumentFetchCallP2();
    void UserDataFetchPlayer1(const std::string& document, const std::string& id);
    void UserDataFetchPlayer2(const std::string& document, const std::string& id);

    // A record lookup's answer, told apart by the collection it came from.
    void DocumentFetched(const std::string& collection, const std::string& document, const std::string& id);
};
