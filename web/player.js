// The page's ears: plays the song, or what its MML plays (the document
// rendered back to MIDI), through a SoundFont synthesizer, and saves either
// as a WAV file.
//
//   const player = createPlayer(parts);    // the elements of index.html
//   player.load({ name, input, midi, report }, where);  // a conversion's result
//   player.where();    // where the player is, for the next result of the same file
//   player.unload();  player.setBusy(converting);
//
// The synthesizer is spessasynth_lib (web/synth-entry.mjs, bundled by
// web/build.sh into synth.js), whose engine runs in an AudioWorklet: the
// page's thread only sends it messages, so playing never holds the page up.
// Nothing of it is loaded before the first Play or WAV: then synth.js and
// the worklet's code (synth-processor.js, added from a data: URL, since a
// page opened from file:// may add a worklet from no file) come in as scripts,
// and the sound bank: the musician's own .sf2/.sf3 when one was chosen, else
// Debian's TimGM6mb, fetched beside the page or, from file:// where no file
// may be fetched, read from the script the build wrote it into.
//
// The position is kept in the document's ticks (480 to a quarter note, the
// piano roll's): switching between the song and what the MML plays keeps
// the bar and beat, whatever tempo each is written in.
//
// Solo and mute are per macro.  What the MML plays has one track per macro,
// named "Channel N X"; before it is played each track gets a MIDI port of
// its own (the macro's letter: A is port 0, B port 1, ...), and the
// channel's other messages (programs, controllers, bends) are copied into
// every track of the channel, so that each macro sounds on a synthesizer
// channel of its own, as the channel it shares would sound, and is muted on
// its own.  The song's notes are not split into macros, so there solo and
// mute act on whole channels: a channel sounds while any of its macros is
// heard.  A WAV is saved as it is heard: without the notes of what is muted.
'use strict';

function createPlayer(parts) {
  const { root, play, sides, position, positionText, wavSong, wavMml, progress, progressBar, progressLabel,
    bankInput, bankName, status, roll } = parts;
  const TICKS_PER_QUARTER = 480;  // the document's division
  const BAR = 4 * TICKS_PER_QUARTER;
  const SAMPLE_RATE = 44100;
  // A WAV goes on this long past the song's last event, for the notes' release.
  const RELEASE_TAIL = 2;
  const PROGRESS_STEPS = 50;
  const DEFAULT_BANK = { name: 'TimGM6mb (General MIDI, Debian\'s timgm6mb-soundfont)', file: 'TimGM6mb.sf2' };
  const VOICE_TRACK = /^Channel (\d+) ([A-Z])$/;  // the renderer's track names
  const MIDI_PORT = 0x21;
  const END_OF_TRACK = 0x2f;
  const TRACK_NAME = 0x03;

  const TEXT = {
    play: 'Play',
    pause: 'Pause',
    position: (bar, bars, time) => `Bar ${bar} of ${bars} · ${time}`,
    positionValue: (bar, beat, bars) => `bar ${bar}, beat ${beat}, of ${bars}`,
    loading: 'Loading the synthesizer and the sound bank…',
    noAudio: (detail) => `Sound cannot play in this browser (${detail}).`,
    songUnreadable: (detail) => `The synthesizer cannot read the song (${detail}); what the MML plays still plays.`,
    bankUnreadable: (name, detail) => `The sound bank ${name} cannot be used (${detail}); the previous one stays.`,
    bankInUse: (name) => `Sound bank: ${name}`,
    rendering: (what) => `Rendering ${what} as WAV…`,
    renderingWhat: { song: 'the song', mml: 'what the MML plays' },
    saved: (name) => `Saved ${name}.`,
    renderFailed: (detail) => `The WAV could not be rendered (${detail}).`,
  };

  let result = null;    // the conversion played: { name, input, midi, report, ticket }
  let ticket = 0;       // counts results; work for an older one is dropped
  let prepared = null;  // { ticket, song, mml, timing } once read; see prepare()
  let engine = null;    // a promise of { context, synth, sequencer } from the first Play on
  let bank = null;      // { name, bytes } of the sound bank in use, once needed
  let chosenBank = null;
  let side = 'song';
  let loaded = null;    // { ticket, side } in the sequencer
  let playing = false;
  let frame = 0;
  let tick = 0;         // the position, in the document's ticks
  let rendering = false;
  let busy = false;     // a conversion is running
  const solo = new Set();   // 'channel letter' of the macros soloed
  const muted = new Set();  // and muted

  // ---- Scripts and the sound bank, on first need ------------------------------

  const scripts = new Map();
  function loadScript(file) {
    if (!scripts.has(file)) {
      scripts.set(file, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = file;
        script.onload = resolve;
        script.onerror = () => {
          scripts.delete(file);
          reject(new Error(`${file} did not load`));
        };
        document.head.append(script);
      }));
    }
    return scripts.get(file);
  }

  let processorUrl = null;
  async function synthesizerCode() {
    await Promise.all([loadScript('synth.js'), loadScript('synth-processor.js')]);
    // A data: URL, since a page opened from file:// may add a worklet from no
    // file and no Blob.
    processorUrl ||= `data:text/javascript;charset=utf-8,${encodeURIComponent(`(${spessasynthProcessor})();`)}`;
    return MidimacroSynth;
  }

  async function defaultBankBytes() {
    if (location.protocol !== 'file:') {
      const response = await fetch(DEFAULT_BANK.file);
      if (!response.ok) throw new Error(`${DEFAULT_BANK.file}: ${response.status}`);
      return response.arrayBuffer();
    }
    await loadScript(`${DEFAULT_BANK.file}.js`);
    const text = window.midimacroSoundBank;
    window.midimacroSoundBank = null;  // declared by var: it stays, but lets the text go
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text).buffer;
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  async function soundBank() {
    if (chosenBank) return chosenBank;
    if (!bank) bank = { name: DEFAULT_BANK.name, bytes: await defaultBankBytes() };
    return bank;
  }

  // ---- What the MML plays, macro by macro -------------------------------------

  // The tracks of a Standard MIDI File as events at absolute ticks: { tick,
  // status, bytes, from, to }, bytes[from..to) being what follows the status
  // byte (no copy: a song has hundreds of thousands of events).  Enough for
  // what the renderer writes; the song itself goes to the synthesizer as it is.
  function readSmf(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const trackCount = view.getUint16(10);
    const division = view.getUint16(12);
    const tracks = [];
    let chunk = 8 + view.getUint32(4);
    for (let t = 0; t < trackCount; ++t) {
      let at = chunk + 8;
      const end = at + view.getUint32(chunk + 4);
      chunk = end;
      const vlq = () => {
        let value = 0;
        let byte;
        do {
          byte = bytes[at++];
          value = value * 128 + (byte & 0x7f);
        } while (byte & 0x80);
        return value;
      };
      const events = [];
      let tick = 0;
      let running = 0;
      while (at < end) {
        tick += vlq();
        let status = bytes[at];
        if (status < 0x80) status = running;
        else ++at;
        const from = at;
        if (status === 0xff || status === 0xf0 || status === 0xf7) {
          if (status === 0xff) ++at;  // the meta event's type
          const length = vlq();     // read before at is, which it moves
          at += length;
        } else {
          running = status;
          at += status >= 0xc0 && status < 0xe0 ? 1 : 2;
        }
        events.push({ tick, status, bytes, from, to: at });
      }
      tracks.push(events);
    }
    return { division, tracks };
  }

  function writeSmf(division, tracks) {
    const vlqSize = (value) => (value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : 4);
    const sizes = tracks.map((events) => {
      let size = 0;
      let tick = 0;
      for (const event of events) {
        size += vlqSize(event.tick - tick) + 1 + event.to - event.from;
        tick = event.tick;
      }
      return size;
    });
    const out = new Uint8Array(14 + sizes.reduce((sum, size) => sum + 8 + size, 0));
    const view = new DataView(out.buffer);
    out.set([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1]);
    view.setUint16(10, tracks.length);
    view.setUint16(12, division);
    let at = 14;
    tracks.forEach((events, index) => {
      out.set([0x4d, 0x54, 0x72, 0x6b], at);
      view.setUint32(at + 4, sizes[index]);
      at += 8;
      let tick = 0;
      for (const event of events) {
        const delta = event.tick - tick;
        tick = event.tick;
        for (let shift = 7 * (vlqSize(delta) - 1); shift > 0; shift -= 7) out[at++] = ((delta >>> shift) & 0x7f) | 0x80;
        out[at++] = delta & 0x7f;
        out[at++] = event.status;
        for (let i = event.from; i < event.to; ++i) out[at++] = event.bytes[i];
      }
    });
    return out;
  }

  const isMeta = (event, type) => event.status === 0xff && event.bytes[event.from] === type;
  const made = (tick, status, ...data) => ({ tick, status, bytes: data, from: 0, to: data.length });
  // Programs, controllers, pressure and bends: what a channel's notes share.
  const isChannelState = (status) => status >= 0xb0 && status < 0xf0;

  // What the MML plays with each macro on a port of its own, and voiceOf,
  // which maps a synthesizer channel to its macro's 'channel letter'.  The
  // synthesizer gives each port it meets, track by track, the next 16 channels.
  function voicesApart(bytes) {
    const { division, tracks } = readSmf(bytes);
    const voices = tracks.map((events) => {
      const name = events.find((event) => isMeta(event, TRACK_NAME));
      // The renderer's names are short: their length takes one byte.
      const text = name ? new TextDecoder('latin1').decode(name.bytes.subarray(name.from + 2, name.to)) : '';
      const match = VOICE_TRACK.exec(text);
      return match ? { channel: Number(match[1]), letter: match[2], port: match[2].charCodeAt(0) - 65 } : null;
    });
    const states = new Map();  // by channel, each message that sets its state, with its track
    tracks.forEach((events, index) => {
      if (!voices[index]) return;
      for (const event of events) {
        if (!isChannelState(event.status)) continue;
        const channel = event.status & 0x0f;
        if (!states.has(channel)) states.set(channel, []);
        states.get(channel).push({ event, index });
      }
    });
    // By time, then by track (the sort keeps the order of equals).
    for (const list of states.values()) list.sort((a, b) => a.event.tick - b.event.tick);
    const voiceOf = new Map();
    const offsets = new Map();
    const apart = tracks.map((events, index) => {
      const voice = voices[index];
      if (!voice) return events;
      const own = events.filter((event) => !isMeta(event, END_OF_TRACK));
      // As the one channel had them: by time, then by track.
      const merged = [];
      let at = 0;
      for (const { event, index: from } of (states.get(voice.channel - 1) || [])) {
        if (from === index) continue;
        while (at < own.length && (own[at].tick < event.tick || (own[at].tick === event.tick && index < from))) {
          merged.push(own[at++]);
        }
        merged.push(event);
      }
      merged.push(...own.slice(at));
      const end = merged.length ? merged[merged.length - 1].tick : 0;
      if (own.some((event) => event.status >= 0x80 && event.status < 0xf0)) {
        if (!offsets.has(voice.port)) offsets.set(voice.port, 16 * offsets.size);
        voiceOf.set(offsets.get(voice.port) + voice.channel - 1, voiceKey(voice.channel, voice.letter));
      }
      return [made(0, 0xff, MIDI_PORT, 1, voice.port), ...merged, made(end, 0xff, END_OF_TRACK, 0)];
    });
    return { bytes: writeSmf(division, apart), voiceOf };
  }

  // The bytes of both sides, as the synthesizer takes them: the song as it
  // is, what the MML plays with its macros apart.
  async function prepare() {
    const wanted = ticket;
    if (prepared && prepared.ticket === wanted) return prepared;
    const { input, midi } = result;
    const song = new Uint8Array(await input.arrayBuffer());
    if (wanted !== ticket) throw new Error('superseded');
    prepared = { ticket: wanted, song: { bytes: song }, mml: null, timing: {} };
    return prepared;
  }

  // What the MML plays, made ready for the synthesizer when first wanted.
  function macrosApart() {
    if (!prepared.mml && result.midi) prepared.mml = voicesApart(result.midi);
    return prepared.mml;
  }

  // ---- Solo and mute --------------------------------------------------------

  const voiceKey = (channel, letter) => `${channel} ${letter}`;
  const isHeard = (channel, letter) => {
    const key = voiceKey(channel, letter);
    return !muted.has(key) && (solo.size === 0 || solo.has(key));
  };

  // Whether a synthesizer channel of the side sounds: what the MML plays per
  // macro, the song per channel.
  function channelHeard(which, synthChannel) {
    if (which === 'mml') {
      const key = prepared.mml.voiceOf.get(synthChannel);
      if (!key) return true;
      const [channel, letter] = key.split(' ');
      return isHeard(Number(channel), letter);
    }
    const channel = (synthChannel % 16) + 1;
    const figures = result.report.channels.find((candidate) => candidate.channel === channel);
    return !figures || [...figures.letters].some((letter) => isHeard(channel, letter));
  }

  function toggleVoice(channel, letter, kind) {
    const set = kind === 'solo' ? solo : muted;
    const key = voiceKey(channel, letter);
    if (set.has(key)) set.delete(key);
    else set.add(key);
    showVoices();
    applyMutes();
  }

  function showVoices() {
    roll.setVoices(isHeard, solo, muted);
    root.dataset.solo = [...solo].sort().join(',');
    root.dataset.muted = [...muted].sort().join(',');
  }

  // The synthesizer's channels muted as the page asks; what the synthesizer
  // then holds is published for the browser test.
  async function applyMutes() {
    if (!engine || !loaded || loaded.ticket !== ticket) return;
    const { synth } = await engine;
    synth.midiChannels.forEach((channel, index) => {
      const wanted = !channelHeard(loaded.side, index);
      if (channel.systemParameters.isMuted !== wanted) channel.setSystemParameter('isMuted', wanted);
    });
    root.dataset.synthChannels = String(synth.midiChannels.length);
    root.dataset.synthMuted = synth.midiChannels.flatMap((channel, index) =>
      (channel.systemParameters.isMuted ? [index] : [])).join(',');
  }

  // ---- Time ---------------------------------------------------------------------

  // The sides' tempo maps, from the synthesizer once it has read each.
  const timingOf = (which) => prepared && prepared.timing[which];

  // The document's tick at a time of the side, and back.  A song timed in
  // SMPTE frames has no beats of its own: it goes by the document's.
  function timing(which) {
    return (which === 'song' && result.report.smpte && timingOf('mml')) || timingOf(which);
  }
  function secondsAt(which, docTick) {
    const midi = timing(which);
    return midi ? midi.midiTicksToSeconds((docTick * midi.timeDivision) / TICKS_PER_QUARTER) : 0;
  }
  function tickAt(which, seconds) {
    const midi = timing(which);
    return midi ? (midi.secondsToMIDITicks(seconds) * TICKS_PER_QUARTER) / midi.timeDivision : 0;
  }

  const endTick = () => Math.max(1, result.report.end_time);

  function clock(seconds) {
    const whole = Math.max(0, Math.floor(seconds));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }

  function showPosition(seconds) {
    const bar = Math.min(result.report.bars, Math.floor(tick / BAR) + 1);
    const beat = Math.floor((tick % BAR) / TICKS_PER_QUARTER) + 1;
    position.value = String(Math.round(tick));
    position.setAttribute('aria-valuetext', TEXT.positionValue(bar, beat, result.report.bars));
    positionText.textContent = TEXT.position(bar, result.report.bars, clock(seconds));
    root.dataset.tick = String(Math.round(tick));
    root.dataset.seconds = seconds.toFixed(3);
    roll.setPlayhead(tick, playing);
  }

  // ---- Playing --------------------------------------------------------------------

  function startEngine() {
    if (engine) return engine;
    // Made now, in the click that asked for sound, which lets it start.
    let context;
    try {
      context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
    } catch (error) {
      return Promise.reject(error);
    }
    engine = (async () => {
      // The sound bank comes while the synthesizer starts, and the synthesizer
      // reads it while it reads the first song (see cue).
      const fetched = soundBank();
      const Synth = await synthesizerCode();
      await context.audioWorklet.addModule(processorUrl);
      const synth = new Synth.WorkletSynthesizer(context);
      synth.connect(context.destination);
      await synth.isReady;
      const banked = fetched.then(({ bytes }) => addBank(synth, bytes));
      banked.catch(() => {});
      const sequencer = new Synth.Sequencer(synth, { skipToFirstNoteOn: false, initialPlaybackRate: 1 });
      sequencer.loopCount = 0;
      sequencer.eventHandler.addEvent('songEnded', 'page', () => {
        playing = false;
        tick = endTick();
        showState();
      });
      return { context, synth, sequencer, banked };
    })();
    engine.catch(() => { engine = null; });
    return engine;
  }

  // Puts the side into the sequencer at the document's tick.
  async function cue(which, docTick) {
    const { sequencer, banked } = await engine;
    // Paused first: the sequencer's word that it paused then comes before the
    // new song, never after a play() that follows.
    sequencer.pause();
    const ready = new Promise((resolve) => sequencer.eventHandler.addEvent('songChange', 'cue', resolve));
    const { bytes } = which === 'mml' ? macrosApart() : prepared.song;
    sequencer.loadNewSongList([{ binary: bytes.slice().buffer }]);
    // The time is set once the sound bank is in: moving there sets the
    // channels' programs, which need it.
    await Promise.all([ready, banked]);
    prepared.timing[which] = sequencer.midiData;
    loaded = { ticket, side: which };
    sequencer.currentTime = secondsAt(which, docTick);
    await applyMutes();
  }

  async function startPlaying() {
    const wanted = ticket;
    say(TEXT.loading);
    const pressed = performance.now();
    root.dataset.state = 'loading';
    try {
      await Promise.all([startEngine(), prepare()]);
    } catch (error) {
      if (wanted !== ticket) return;
      playing = false;
      showState();
      say(error.message === 'superseded' ? '' : TEXT.noAudio(error.message));
      return;
    }
    if (wanted !== ticket || !playing) return;
    if (!result.midi) side = 'song';
    const { context, sequencer } = await engine;
    await context.resume();
    if (tick >= endTick()) tick = 0;
    if (!loaded || loaded.ticket !== ticket || loaded.side !== side) await cue(side, tick);
    else sequencer.currentTime = secondsAt(side, tick);
    if (wanted !== ticket || !playing) return;
    sequencer.play();
    say('');
    showState();
    follow(pressed);
  }

  async function pause() {
    playing = false;
    if (engine) {
      const { sequencer } = await engine;
      sequencer.pause();
    }
    showState();
  }

  // Each frame while playing: the position from the sequencer.  pressed:
  // when Play was pressed, to tell how long the first sound took.
  function follow(pressed) {
    cancelAnimationFrame(frame);
    let from = null;
    const step = async () => {
      if (!playing || !engine) return;
      const { sequencer } = await engine;
      if (!playing || !loaded) return;
      const seconds = sequencer.currentHighResolutionTime;
      // From the press to the sequencer's time moving on: the browser test reports it.
      if (from === null) from = seconds;
      else if (pressed !== undefined && seconds > from) {
        root.dataset.startMs = String(Math.round(performance.now() - pressed));
        pressed = undefined;
      }
      tick = Math.min(endTick(), Math.max(0, tickAt(loaded.side, seconds)));
      showPosition(seconds);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  }

  async function switchSide(which) {
    if (which === side) return;
    side = which;
    root.dataset.side = side;
    if (!engine || !loaded || loaded.ticket !== ticket) {
      showState();
      return;
    }
    const wasPlaying = playing;
    const { sequencer } = await engine;
    if (wasPlaying) {
      tick = Math.min(endTick(), tickAt(loaded.side, sequencer.currentHighResolutionTime));
    }
    await cue(side, tick);
    if (wasPlaying && playing) sequencer.play();
    showState();
  }

  async function seek(docTick) {
    tick = Math.min(endTick(), Math.max(0, docTick));
    if (engine && loaded && loaded.ticket === ticket) {
      const { sequencer } = await engine;
      sequencer.currentTime = secondsAt(loaded.side, tick);
    }
    showState();
  }

  function showState() {
    play.textContent = playing ? TEXT.pause : TEXT.play;
    root.dataset.state = playing ? 'playing' : 'paused';
    root.dataset.side = side;
    for (const input of sides) input.checked = input.value === side;
    if (result) {
      const seconds = prepared && prepared.ticket === ticket ? secondsAt(side, tick) : 0;
      showPosition(seconds);
    }
  }

  function say(text) {
    status.textContent = text;
  }

  // ---- WAV ------------------------------------------------------------------------

  // The side read as the synthesizer reads it, without the notes of what is
  // not heard.
  function asHeard(Synth, which) {
    const { bytes } = which === 'mml' ? macrosApart() : prepared.song;
    const midi = Synth.BasicMIDI.fromArrayBuffer(bytes.slice().buffer, result.name);
    const offsets = midi.portChannelOffsetMap;
    for (const track of midi.tracks) {
      const offset = offsets[track.port] || 0;
      for (const event of track.events) {
        // Struck at no velocity, a note is a note-off: the events and the song's
        // length stay as they were read.
        if (event.statusByte >= 0x90 && event.statusByte <= 0x9f &&
          !channelHeard(which, offset + (event.statusByte & 0x0f))) event.data[1] = 0;
      }
    }
    return midi;
  }

  async function saveWav(which) {
    if (rendering) return;
    rendering = true;
    const wanted = ticket;
    const button = which === 'song' ? wavSong : wavMml;
    setRendering(true, which);
    try {
      const [Synth] = await Promise.all([synthesizerCode(), prepare()]);
      const midi = asHeard(Synth, which);
      const { bytes } = await soundBank();
      const seconds = midi.duration + RELEASE_TAIL;
      const context = new OfflineAudioContext({ numberOfChannels: 2, length: Math.ceil(seconds * SAMPLE_RATE),
        sampleRate: SAMPLE_RATE });
      await context.audioWorklet.addModule(processorUrl);
      const synth = new Synth.WorkletSynthesizer(context);
      synth.connect(context.destination);
      await synth.startOfflineRender({ midiSequence: midi, loopCount: 0,
        soundBankList: [{ bankOffset: 0, soundBankBuffer: bytes.slice(0) }],
        sequencerOptions: { skipToFirstNoteOn: false, initialPlaybackRate: 1 } });
      for (let step = 1; step < PROGRESS_STEPS; ++step) {
        context.suspend((step * seconds) / PROGRESS_STEPS).then(() => {
          progressBar.value = step / PROGRESS_STEPS;
          context.resume();
        });
      }
      const audio = await context.startRendering();
      if (wanted !== ticket) return;
      progressBar.value = 1;
      const name = wavName(which);
      save(Synth.audioBufferToWav(audio), name);
      say(TEXT.saved(name));
    } catch (error) {
      say(TEXT.renderFailed(error.message));
    } finally {
      rendering = false;
      setRendering(false, which);
      if (document.activeElement === document.body) button.focus();
    }
  }

  // song.mid gives song.wav and song.mml.wav, beside song.mml and song.mml.mid.
  function wavName(which) {
    const base = result.name.replace(/\.[^.]*$/, '') || 'song';
    return which === 'song' ? `${base}.wav` : `${base}.mml.wav`;
  }

  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }

  function setRendering(on, which) {
    progress.hidden = !on;
    progressBar.value = 0;
    progressLabel.textContent = on ? TEXT.rendering(TEXT.renderingWhat[which]) : '';
    root.dataset.rendering = on ? which : '';
    enable();
  }

  // ---- The sound bank -----------------------------------------------------------

  // The synthesizer takes a bank in place of the one it has, or says why not
  // (and keeps the one it had).
  function addBank(synth, bytes) {
    return new Promise((resolve, reject) => {
      synth.eventHandler.addEvent('soundBankError', 'page', reject);
      synth.soundBankManager.addSoundBank(bytes.slice(0), 'bank').then(resolve);
    });
  }

  // The musician's own bank, tried by the synthesizer (started for it) before
  // it is kept for playing and for the WAVs.
  async function chooseBank(file) {
    if (!file) return;
    const candidate = { name: file.name, bytes: await file.arrayBuffer() };
    try {
      const { synth, banked } = await startEngine();
      await banked;
      await addBank(synth, candidate.bytes);
      chosenBank = candidate;
      say('');
    } catch (error) {
      say(TEXT.bankUnreadable(file.name, error && error.message || String(error)));
    }
    bankName.textContent = TEXT.bankInUse((chosenBank || { name: DEFAULT_BANK.name }).name);
  }

  // ---- Controls -------------------------------------------------------------------

  function enable() {
    const notes = result ? result.report.channels.reduce((sum, channel) => sum + channel.notes, 0) : 0;
    const playable = Boolean(result) && notes > 0;
    play.disabled = !playable;
    position.disabled = !playable;
    for (const input of sides) input.disabled = !playable || (input.value === 'mml' && !result.midi);
    wavSong.disabled = !playable || rendering || busy;
    wavMml.disabled = !playable || rendering || busy || !result.midi;
    bankInput.disabled = !result;
  }

  play.addEventListener('click', () => {
    if (play.disabled) return;
    if (playing) {
      pause();
    } else {
      playing = true;
      showState();
      startPlaying();
    }
  });
  for (const input of sides) input.addEventListener('change', () => input.checked && switchSide(input.value));
  position.addEventListener('input', () => seek(Number(position.value)));
  wavSong.addEventListener('click', () => saveWav('song'));
  wavMml.addEventListener('click', () => saveWav('mml'));
  bankInput.addEventListener('change', () => {
    const file = bankInput.files[0];
    bankInput.value = '';
    chooseBank(file);
  });
  bankName.textContent = TEXT.bankInUse(DEFAULT_BANK.name);

  return {
    onVoice: toggleVoice,
    // A new conversion.  where: what where() gave for the result before, of
    // the same file, to go on from there with solo and mute kept for the
    // macros that are still there; without it, from the start with all heard.
    load({ name, input, midi, report }, where = null) {
      this.unload();
      result = { name, input, midi, report };
      if (!where) {
        solo.clear();
        muted.clear();
      }
      const present = new Set(report.channels.flatMap(({ channel, letters }) =>
        [...letters].map((letter) => voiceKey(channel, letter))));
      for (const set of [solo, muted]) for (const key of set) if (!present.has(key)) set.delete(key);
      position.max = String(endTick());
      position.step = String(TICKS_PER_QUARTER);
      if (!midi && side === 'mml') side = 'song';
      enable();
      showVoices();
      if (where) {
        side = where.side === 'mml' && !midi ? 'song' : where.side;
        tick = Math.min(where.tick, endTick());
      }
      showState();
      if (where && where.playing && !play.disabled) {
        playing = true;
        showState();
        startPlaying();
      }
    },
    where() {
      return result ? { side, tick, playing } : null;
    },
    setBusy(converting) {
      busy = converting;
      enable();
    },
    unload() {
      ++ticket;
      const wasPlaying = playing;
      playing = false;
      cancelAnimationFrame(frame);
      result = null;
      prepared = null;
      loaded = null;
      tick = 0;
      if (wasPlaying && engine) engine.then(({ sequencer }) => sequencer.pause(), () => {});
      positionText.textContent = '';
      delete root.dataset.tick;
      delete root.dataset.seconds;
      root.dataset.state = 'paused';
      play.textContent = TEXT.play;
      enable();
    },
  };
}
