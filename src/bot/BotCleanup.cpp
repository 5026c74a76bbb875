// Temporary body so the library links while the cleanup is written.
#include "BotMachine.h"

namespace kv {
bool BotMachine::CleanBlock() { return false; }
} // namespace kv
