#pragma once
// The program's look, shared by the program and the screenshot tool: a dark
// slate Fusion with a charcoal palette and the 8 pt face.
class QApplication;

namespace kv {
void ApplyProgramLook(QApplication& app);
} // namespace kv
