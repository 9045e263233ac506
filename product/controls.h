// The main window's vocabulary: the window's number and the numbers of its
// controls, by the role each plays.
#pragma once

#include "host/properties.h"

namespace qv {

namespace window {
inline constexpr ControlNumber kMain = 0x52010001;
// The main window addressed as a control of itself, for its own properties.
inline constexpr ControlNumber kSelf = 0x06010000;
}  // namespace window

namespace control {
inline constexpr ControlNumber kInstallButton = 0x16010006;
inline constexpr ControlNumber kUninstallButton = 0x1601005E;
inline constexpr ControlNumber kForceCloseButton = 0x16015768;
inline constexpr ControlNumber kRollBackButton = 0x1601576A;
inline constexpr ControlNumber kVoiceChatCheckBox = 0x1601006A;
inline constexpr ControlNumber kCreditLabel = 0x16010053;
inline constexpr ControlNumber kSourceGroupBox = 0x16010005;
inline constexpr ControlNumber kSourceSelector = 0x16015756;
inline constexpr ControlNumber kCustomSourceBox = 0x16015755;
inline constexpr ControlNumber kSourceHintLabel = 0x16015767;
inline constexpr ControlNumber kVoiceServerGroupBox = 0x1601006F;
inline constexpr ControlNumber kVoiceServerBox = 0x16010070;
}  // namespace control

}  // namespace qv
