// The alert sound: two synthesised sine tones, E5 then A5.
let context = null;

function tone(audio, frequency, start) {
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = "sine";
  oscillator.frequency.value = frequency;
  gain.gain.setValueAtTime(0.0001, start);
  gain.gain.exponentialRampToValueAtTime(0.18, start + 0.012);
  gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.35);
  oscillator.connect(gain);
  gain.connect(audio.destination);
  oscillator.start(start);
  oscillator.stop(start + 0.37);
}

export function playChime(AudioContextType = globalThis.AudioContext ?? globalThis.webkitAudioContext) {
  if (!context) context = new AudioContextType();
  if (context.state === "suspended" && typeof context.resume === "function") context.resume();
  const start = context.currentTime + 0.01;
  tone(context, 659.25, start);
  tone(context, 880, start + 0.11);
}
