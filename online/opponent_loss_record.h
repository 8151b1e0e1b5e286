#pragma once
// The loss of an opponent who left the room before the end, written into that
// opponent's record. Only the room service knows that they really left a room
// they were seated in, so the write goes with the voucher it handed to the
// member who stayed; the backend takes the write into another player's record
// only with it. The departure and the voucher arrive one after the other, in
// either order; the write goes out once both are there, and at most once.
#include <string>

namespace online {

class OpponentLossRecord {
public:
    // The opponent left while the game was on (the loss is theirs).
    void departed(const std::string& opponent);
    // The room service's voucher for `departed_user`'s record.
    void voucher(const std::string& departed_user, const std::string& token);

    bool written() const { return sent_; }

private:
    void write_when_ready();

    std::string opponent_, voucher_user_, token_;
    bool sent_ = false;
};

}  // namespace online
