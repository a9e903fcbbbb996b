// Every call of dravo's package, as a TypeScript user writes it: tsc --strict must take it as it is.
import { loadDravo, resumeOnGesture, type DravoEvent, type Player, type Position } from 'dravo';
import { pack, startPacker, unpack, type PackResult } from 'dravo/pack';

export async function everyCall(context: AudioContext, bytes: ArrayBuffer, xm: Uint8Array): Promise<string> {
    const dravo = await loadDravo({ base: new URL('/assets/', location.href) });
    const compiled: WebAssembly.Module = dravo.module;
    const player: Player = dravo.open(bytes, context.sampleRate);
    dravo.open(new DataView(bytes), 48000).close();
    dravo.open(new Int8Array(bytes, 16), 22050).close();
    const samples: Int16Array = player.render(128);
    const position: Position = player.position();
    const events: DravoEvent[] = player.events();
    const kinds: string[] = events.map((e) => `${e.kind} ${e.frame} ${e.order} ${e.row} ${e.channel} ${e.note} ${e.instrument} ${e.value}`);
    const lost: number = player.eventsLost();
    player.setLatency(256);
    player.pause();
    player.pause(false);
    const paused: boolean = player.paused();
    player.seek(44100);
    const frame: number = player.frameOf(1, 16);
    const frames: number = player.duration() + player.passEnd(2);
    player.setLoops(0);
    const ended: boolean = player.ended();
    player.setVolume(0.5);
    player.setVolume(0, 4410);
    player.mute(3);
    player.mute(3, false);
    player.jump(2, 0);
    player.jump(2, 0, 4);
    const node = await dravo.play(context, player);
    const gesture: boolean | undefined = node.needsGesture;
    node.disconnect();
    await dravo.play(new OfflineAudioContext(2, 128, player.rate), player, { connect: false });
    await player.stop();
    player.close();
    resumeOnGesture(context);
    const packed: PackResult = await dravo.pack(xm, { codec: 'auto', minSnr: 20, instrumentCodecs: { 3: 'alaw' }, pcm: true });
    const first = packed.samples[0];
    const coded: Int16Array | undefined = first.coded;
    const again: Uint8Array = await dravo.unpack(packed.packed);
    const alone = await pack(again.buffer, { codec: 'ima-adpcm', crossfade: 10, gain: 16 });
    const xmAgain: Uint8Array = await unpack(alone.packed);
    const packer = await startPacker('/assets/');
    await packer.pack(xmAgain, {});
    return [compiled, samples.length, position.row, kinds.length, lost, paused, frame, frames, ended, gesture,
            first.snr, coded?.length, alone.warnings.join('\n'), dravo.version(), player.channels].join(' ');
}
