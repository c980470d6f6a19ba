// The play clock of the game on screen. Time played so far lives in the
// game itself (elapsedMs, saved with it); the clock only adds the segment
// running since it last started, and folds that segment into the game when
// asked, so a save always carries the time up to that moment.
export class PlayClock {
  constructor(now = () => performance.now()) {
    this.now = now;
    this.startedAt = null;
  }

  get running() {
    return this.startedAt !== null;
  }

  elapsed(game) {
    if (!game) return 0;
    return game.elapsedMs + (this.running ? Math.round(this.now() - this.startedAt) : 0);
  }

  fold(game) {
    if (game && this.running) {
      const now = this.now();
      game.elapsedMs += Math.round(now - this.startedAt);
      this.startedAt = now;
    }
  }

  // Starts or stops the clock for `game`; stopping keeps the time run so far.
  set(game, run) {
    if (run) {
      if (!this.running) this.startedAt = this.now();
    } else if (this.running) {
      this.fold(game);
      this.startedAt = null;
    }
  }

  // Forgets the running segment without counting it (a new game starts).
  reset() {
    this.startedAt = null;
  }
}
