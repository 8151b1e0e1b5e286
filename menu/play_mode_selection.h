#pragma once
// The main menu of "_PlayingMode", on "Main Camera": the start-up (splash,
// connection test, backend client, player 1's invitation queue and its poll,
// the lives calls), the four ways to play, the sound, auto-save and
// instructions buttons, and the back buttons of the menu's panels.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/game_constants.h"
#include "platform/engine/component.h"

namespace engine {
class AudioSource;
class GameObject;
class Ping;
class UiImage;
class UiInputField;
class UiText;
}  // namespace engine

class PlayModeSelection : public engine::Component, public menu::PlayModeSelectionClassFields {
public:
    PlayModeSelection();
    ~PlayModeSelection() override;

    // --- panels and widgets (set by the scene)
    engine::GameObject *modeSelectionPanel = nullptr, *PAPSD_Start_Panel = nullptr, *SaveLoadPanel = nullptr,
                       *TournamentNotAvailablePanel = nullptr, *InstructionPanel = nullptr, *Contents = nullptr,
                       *togglebtn = nullptr, *WarningPanel = nullptr, *SelectGamePrefpanel = nullptr,
                       *InvitePlayerPanel = nullptr, *InviteNotificationPanel = nullptr, *player2loginPanel = nullptr,
                       *NotePanel = nullptr, *SplashScreen = nullptr;
    engine::GameObject *loading = nullptr, *loading2 = nullptr, *loading3 = nullptr;
    engine::UiText* warningText = nullptr;
    engine::UiImage *autoSaveImage = nullptr, *SoundButton = nullptr;
    std::string onImage, offImage, SoundOnImg, SoundOffImg;
    engine::AudioSource* menuSound = nullptr;
    engine::UiInputField* InviteIF = nullptr;
    engine::UiText* inviteText = nullptr;

    // --- state
    bool thereIsConnection = false;
    bool activeWarning = false;
    int connectionstatus = 1;  // 1 testing, 2 connected, 3 no connection
    long long expiryTime = 10000;

    // The lives calls of a start-up (TimerForLives.OnLoginStartTimer,
    // TimerStatusCall, LifesDocumentFetchCall), wired by the scene.
    std::function<void()> livesCalls;
    // Opens the tournament platform's interface (none on this platform yet).
    std::function<void()> launchTournamentPlatform;

    void start() override;
    void update() override;

    void CustomOnStartFunction();
    void TestConnCall();
    void onSoundToggleClick();
    void WarningPanRetryClick();
    void OnPAPSDButtonClick();
    void OnPA_AI_SDButtonClick();
    void OnNoteOkClick();
    void OnPAPDDButtonClick();
    void OnTournamentButtonClick();
    void OnBackFromTournamentNotAvailablePanel();
    void LaunchSkillzUI();
    void OnSkillzInfoClick();
    void AutoSaveClick();
    void InstructionsButtonClick();
    void InstructionsCloseButtonClick();
    void OnBackButtonClick();

    // --- the online choice and invitations
    void OnRandomPlayClick();
    void OnInviteClick();
    void OnInviteButtonClick();
    void OnPlayerFound(const std::string& username);
    void OnInviteCallBackException(int apperrorcode);
    void OnInviteAcceptButtonClick();
    void OnInviteDeclineButtonClick();
    // One receive from player 1's own queue; an invitation "^room^~inviter~" is kept.
    void ReceivingMeassage();

    engine::Routine SplashScreenWait();
    engine::Routine TestConnection();

    // The address the connection test reaches: app.pingAddress, else the backend
    // the game uses; nothing while that backend's address is still being found.
    static std::optional<std::string> ping_address(engine::Engine& engine);

private:
    void load_online_scene(std::string_view route);
    void show_sound_state(bool on);
    std::unique_ptr<engine::Ping> ping_;
};

namespace menu {

// Parses an invitation text "^<room id>^~<inviter>~": false when it is not one.
bool parse_invitation(const std::string& text, std::string& room_id, std::string& inviter);

}  // namespace menu
