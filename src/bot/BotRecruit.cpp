// Temporary bodies so the library links while the recruiting and cleanup
// phases are written; each is replaced by its real block.
#include "BotMachine.h"

namespace kv {
bool BotMachine::ChatBlock() { return false; }
void BotMachine::ChatTimerTimer() {}
bool BotMachine::RequestsBlock() { return false; }
bool BotMachine::DepositStep() { return false; }
void BotMachine::EndOfCycle() {}
} // namespace kv
