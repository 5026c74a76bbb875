// Temporary bodies so the library links while the chain is written.
#include "BotMachine.h"

namespace kv {
bool BotMachine::MaintenanceCheck() { return false; }
bool BotMachine::LoginBlock() { return false; }
bool BotMachine::EnterBlock() { return false; }
void BotMachine::LogoBlock() {}
bool BotMachine::BonusBlock() { return false; }
bool BotMachine::ClubBlock() { return false; }
void BotMachine::ModeDispatch() {}
void BotMachine::HourTimerTimer() {}
void BotMachine::ActiveTimerTimer() {}
void BotMachine::ErrorTimerTimer() {}
void BotMachine::ResetFlags() {}
QString BotMachine::EntranceLoginUrl(int, QString&) const { return {}; }
void BotMachine::StartButtonClick(SettingsPort&, RegistryPort&, TimerPort&, bool) {}
void BotMachine::ClearButtonClick(bool) {}
} // namespace kv
