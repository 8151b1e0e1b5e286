// The record documents of a new account, how a reader takes their values, and
// the collection each local slot's records live in.
#include <gtest/gtest.h>

#include "accounts/player_records.h"
#include "platform/engine/preference_store.h"

TEST(PlayerRecords, NewRecordsHoldTheirKeysInOrderWithTheirStartValues) {
    EXPECT_EQ(records::new_versus_people_record("Ann", 10),
              R"({"name":"Ann","gameswon":0,"gameslost":0,"gamescompleted":0,"leastmoves":100,"frogbadges":0,"frogstars":0,"lifes":10})");
    EXPECT_NE(records::new_versus_people_record("Ann", 20).find(R"("frogstars":0,"lifes":20})"), std::string::npos);
    EXPECT_EQ(records::new_versus_computer_record("Ann"),
              R"({"nameAI":"Ann","gameswon":0,"gameslost":0,"gamescompleted":0,"leastmoves":100,"frogbadges":0,"frogstars":0})");
    // A name that needs escaping stays one JSON text.
    EXPECT_EQ(records::new_versus_computer_record("A\"n").rfind(R"({"nameAI":"A\"n",)", 0), 0u);
}

TEST(PlayerRecords, AReaderTakesAbsentAndOddValuesAsZero) {
    struct Case {
        const char* doc;
        const char* key;
        long long value;
    };
    for (const Case& c : {Case{R"({"lifes":7})", "lifes", 7}, Case{R"({"lifes":7})", "gameswon", 0},
                          Case{R"({"lifes":"7"})", "lifes", 0}, Case{R"({"lifes":7.9})", "lifes", 7},
                          Case{"not json", "lifes", 0}, Case{"[1,2]", "lifes", 0}, Case{"", "lifes", 0}})
        EXPECT_EQ(records::record_int(c.doc, c.key), c.value) << c.doc << " " << c.key;
}

TEST(PlayerRecords, EachSlotKnowsWhetherItsPlayerCameThroughTheSocialNetwork) {
    engine::PreferenceStore prefs;
    prefs.set_text("Player1", "Ann");
    prefs.set_text("Player2", "Bob");
    EXPECT_EQ(records::slot_collection(prefs, 1), "Ann");
    EXPECT_EQ(records::slot_collection(prefs, 2), "Bob");
    // Player 2 signs in through the social network, then player 1 with a password:
    // player 2's answer stays yes.
    records::note_social_login(prefs, 2, "77");
    records::note_password_login(prefs, 1);
    EXPECT_FALSE(records::slot_is_social(prefs, 1));
    EXPECT_TRUE(records::slot_is_social(prefs, 2));
    EXPECT_EQ(records::slot_collection(prefs, 2), "Bob77");
    // Player 1 through the social network too: both yes, each with its own id.
    records::note_social_login(prefs, 1, "1234");
    EXPECT_EQ(records::slot_collection(prefs, 1), "Ann1234");
    EXPECT_EQ(records::slot_collection(prefs, 2), "Bob77");
    // A password login of player 2 ends only his.
    records::note_password_login(prefs, 2);
    EXPECT_EQ(records::slot_collection(prefs, 2), "Bob");
    EXPECT_TRUE(records::slot_is_social(prefs, 1));
    // Nobody signed in reads as the key's own name.
    engine::PreferenceStore empty;
    EXPECT_EQ(records::slot_collection(empty, 2), "Player2");
    EXPECT_EQ(records::social_collection("Ann", "1234"), "Ann1234");
}
