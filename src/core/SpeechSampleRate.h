#pragma once

// Every take, decoded media file and speech model works in mono at this rate (samples per second).
inline constexpr int kSpeechSampleRate = 16000;
