// Interface text in French and English. Every key must exist in both
// languages with the same {placeholders}; a test holds us to that.

export const LANGUAGES = ['fr', 'en'];

export const messages = {
  fr: {
    'app.title': 'Vorbelune - jeu de logique',
    'app.tagline': 'Soleils et lunes',
    'btn.new': 'Nouvelle partie',
    'btn.daily': 'Grille du jour',
    'btn.undo': 'Annuler',
    'btn.redo': 'Rétablir',
    'btn.check': 'Vérifier',
    'btn.hint': 'Indice',
    'btn.stats': 'Statistiques',
    'btn.rules': 'Règles',
    'btn.settings': 'Réglages',
    'settings.title': 'Réglages',
    'settings.theme': 'Thème',
    'settings.theme.auto': 'Comme le système',
    'settings.theme.dark': 'Sombre',
    'settings.theme.light': 'Clair',
    'settings.contrast': 'Contraste élevé',
    'settings.counters': 'Compteurs de soleils et de lunes',
    'settings.mistakes': 'Montrer les erreurs en jouant',
    'settings.sound': 'Sons et vibrations',
    'settings.mistakesNote': 'Une erreur montrée, ici ou par Vérifier, fait compter la partie avec aide : pas de record de temps, série inchangée.',
    'btn.quit': 'Quitter',
    'btn.new.short': 'Nouvelle',
    'btn.daily.short': 'Du jour',
    'btn.stats.short': 'Stats',
    'btn.rules.short': 'Règles',
    'btn.settings.short': 'Réglages',
    'btn.lang.short': 'English',
    'btn.quit.short': 'Quitter',
    'btn.lang': 'English',
    'btn.lang.aria': 'Switch to English',
    'btn.close': 'Fermer',
    'btn.start': 'Jouer',
    'btn.cancel': 'Annuler',
    'btn.confirmQuit': 'Enregistrer et quitter',
    'btn.apply': 'Placer',
    'btn.restore': 'Reprendre',
    'btn.discard': 'Ignorer',
    'btn.retry': 'Réessayer',
    'btn.replace': 'Nouvelle partie',
    'btn.keep': 'Continuer celle-ci',
    'btn.restart': 'Recommencer',
    'btn.pause': 'Pause',
    'btn.resume': 'Reprendre',
    'btn.zoom': 'Agrandir la grille',
    'btn.resumeGame': 'Revenir à ma partie',
    'btn.share': 'Copier le résultat',
    'confirm.title': 'Partie en cours',
    'confirm.replace': 'Votre partie {puzzle} en cours ({moves} coups) sera perdue et sa série s’arrêtera. Commencer une nouvelle partie ?',
    'confirm.restart': 'Effacer vos coups et recommencer cette grille ? Le chronomètre repart de zéro.',
    'new.code': 'Code d’une grille (facultatif)',
    'new.codeHint': 'Par exemple 8e-k3x9q2 : il figure dans le titre de chaque grille.',
    'code.bad': '« {code} » n’est pas un code de grille (par exemple 8e-k3x9q2).',
    'daily.done.none': 'Grille du jour résolue en {time}, sans indice.',
    'daily.done.one': 'Grille du jour résolue en {time}, avec {count} indice.',
    'daily.done.other': 'Grille du jour résolue en {time}, avec {count} indices.',
    'daily.next': 'La prochaine arrive dans {wait}.',
    'wait.hm': '{h} h {m} min',
    'wait.m': '{m} min',
    'wait.soon': 'moins d’une minute',
    'paused': 'En pause',
    'win.dailyStreak': 'Grilles du jour d’affilée : {streak}.',
    'share.text': 'Vorbelune · {what} · {result}',
    'share.copied': 'Résultat copié : collez-le où vous voulez.',
    'stats.hinted': 'Avec indices',
    'stats.calendar': 'Grilles du jour, cinq dernières semaines',
    'stats.solvedDay': 'résolue',
    'stats.missedDay': 'non résolue',
    'gone.text': 'Le lanceur de Vorbelune s’est arrêté (fermé depuis une autre fenêtre, ou pendant la mise en veille). Vous pouvez continuer à jouer : la progression est gardée dans ce navigateur, et relancer Vorbelune la récupère.',
    'diff.label': 'Difficulté',
    'diff.easy': 'Facile',
    'diff.medium': 'Moyen',
    'diff.hard': 'Difficile',
    'size.label': 'Taille',
    'puzzle.label': '{size}×{size} · {difficulty}',
    'puzzle.daily': 'Grille du jour · {date}',
    'puzzle.pastDaily': 'Grille du {date}, rejouée',
    'new.pastDaily': 'Ou la grille du jour d’une date passée',
    'puzzle.seed': 'Grille n° {seed}',
    'timer.label': 'Temps écoulé',
    'new.title': 'Nouvelle partie',
    'new.daily': 'La grille du jour est la même pour tous, elle change à minuit.',
    'generating': 'Préparation de la grille…',
    'rules.title': 'Règles',
    'lesson.title': 'Première leçon',
    'lesson.offer': 'Nouveau ? Une courte leçon montre les règles et deux astuces.',
    'lesson.take': 'Suivre la leçon',
    'lesson.decline': 'Non merci',
    'lesson.fromRules': 'Suivre la première leçon',
    'lesson.progress': 'Étape {step} sur {steps}',
    'lesson.next': 'Suivant',
    'lesson.finish': 'À vous de jouer',
    'lesson.cell': 'Colonne {col} : {state}',
    'lesson.rule1.title': 'Règle 1 : jamais trois à la suite',
    'lesson.rule1.text': 'Jamais trois symboles identiques côte à côte, en ligne ou en colonne. Remplissez la case en pointillés (touchez-la : soleil, puis lune).',
    'lesson.rule1.right': 'Oui : un soleil aurait fait trois soleils à la suite.',
    'lesson.rule1.wrong': 'Non : avec un soleil, il y aurait trois soleils à la suite.',
    'lesson.pair.title': 'Astuce : la paire',
    'lesson.pair.text': 'Deux symboles identiques côte à côte : de chaque côté, c’est forcément l’autre symbole. Remplissez les deux cases.',
    'lesson.pair.right': 'Exact : de part et d’autre des deux lunes, des soleils.',
    'lesson.pair.wrong': 'Une lune à côté des deux lunes en ferait trois à la suite.',
    'lesson.sandwich.title': 'Astuce : le sandwich',
    'lesson.sandwich.text': 'Une case vide entre deux symboles identiques reçoit l’autre symbole.',
    'lesson.sandwich.right': 'Bien : entre deux soleils, une lune.',
    'lesson.sandwich.wrong': 'Un soleil entre les deux soleils en ferait trois à la suite.',
    'lesson.rule2.title': 'Règle 2 : autant de soleils que de lunes',
    'lesson.rule2.text': 'Chaque ligne et chaque colonne a autant de soleils que de lunes : ici, 3 et 3. Cette ligne a déjà ses 3 soleils.',
    'lesson.rule2.right': 'Oui : les 3 soleils étaient là, le reste est en lunes.',
    'lesson.rule2.wrong': 'Il y aurait alors 4 soleils sur 6 cases.',
    'lesson.rule3.title': 'Règle 3 : pas deux lignes pareilles',
    'lesson.rule3.text': 'Deux lignes ne peuvent pas être identiques, ni deux colonnes. Complétez la deuxième ligne sans recopier la première.',
    'lesson.rule3.right': 'Parfait : l’autre façon aurait recopié la première ligne.',
    'lesson.rule3.wrong': 'Cette façon recopie la première ligne (ou déséquilibre la ligne).',
    'lesson.done.title': 'C’est tout !',
    'lesson.done.text': 'Avec ces trois règles, la paire et le sandwich, les grilles faciles se résolvent sans deviner. Le bouton Indice montre où regarder quand vous êtes bloqué.',
    'lesson.done.right': 'Bonne partie !',
    'rules.fig1': 'Exemple : soleil, soleil, soleil est interdit ; soleil, soleil, lune est permis.',
    'rules.fig2': 'Exemple : quatre soleils sur six cases est interdit ; trois soleils et trois lunes est permis.',
    'rules.fig3': 'Exemple : deux lignes identiques sont interdites ; la troisième, différente, est permise.',
    'rules.goal': 'Remplissez chaque case avec un soleil ou une lune.',
    'rules.r1': 'Jamais trois symboles identiques côte à côte, en ligne ou en colonne.',
    'rules.r2': 'Autant de soleils que de lunes dans chaque ligne et chaque colonne.',
    'rules.r3': 'Deux lignes ne peuvent pas être identiques, ni deux colonnes.',
    'rules.unique': 'Chaque grille a une seule solution, qui se trouve par déduction.',
    'rules.controls': 'Commandes',
    'rules.mouse': 'Clic ou toucher : vide → soleil → lune. Clic droit : dans l’autre sens. Glisser pour remplir plusieurs cases.',
    'rules.keys': 'Flèches : se déplacer · Espace ou Entrée : changer · S ou 1 : soleil · L ou 2 : lune · Suppr ou 0 : effacer',
    'rules.keys2': 'Ctrl+Z : annuler · Ctrl+Y ou Ctrl+Maj+Z : rétablir · H : indice · A : placer l’indice · C : compter la ligne et la colonne · V : vérifier · N : nouvelle partie · P : pause · ? : ces règles',
    'stats.title': 'Statistiques',
    'stats.played': 'Parties',
    'stats.won': 'Réussies',
    'stats.streak': 'Série',
    'stats.bestStreak': 'Meilleure série',
    'stats.bestTimes': 'Meilleurs temps',
    'stats.dailyLine': 'Jouées : {played} · réussies : {won} · d’affilée : {streak} (record {best}).',
    'stats.none': '—',
    'quit.title': 'Quitter Vorbelune ?',
    'quit.text': 'La partie en cours est enregistrée ; vous la retrouverez au prochain lancement.',
    'quit.done': 'Vorbelune est fermé. Vous pouvez fermer cette fenêtre.',
    'quit.failed': 'Le lanceur ne répond pas : {error}. La partie reste enregistrée dans ce navigateur.',
    'win.title': 'Grille résolue !',
    'win.alone': 'Résolue en {time}, sans aide.',
    'win.helped': 'Résolue en {time} avec {help}.',
    'win.helpedNote': 'Avec aide : pas de record, et la série reste à {streak}.',
    'help.hints.one': '{count} indice',
    'help.hints.other': '{count} indices',
    'help.mistakes': 'les erreurs montrées',
    'help.and': ' et ',
    'win.best': 'Meilleur temps pour cette taille : {time}.',
    'win.newBest': 'Nouveau record pour cette taille !',
    'win.streak': 'Série en cours ({difficulty}) : {streak}.',
    'status.saved': 'Enregistré',
    'status.saving': 'Enregistrement…',
    'status.failed': 'Échec de l’enregistrement : {error} Nouvel essai dans {seconds} s.',
    'status.unreachable': 'Le lanceur ne répond pas. Progression gardée dans ce navigateur ; nouvel essai dans {seconds} s.',
    'status.local': 'Sans lanceur : partie gardée dans ce navigateur.',
    'status.localFailed': 'Impossible d’enregistrer dans ce navigateur.',
    'status.loadFailed': 'La sauvegarde n’a pas pu être lue ; nouvelle partie.',
    'unreadable.text': 'La partie gardée dans ce navigateur n’a pas pu être lue. Elle est mise de côté, intacte, et une nouvelle partie commence : statistiques et séries repartent de zéro.',
    'btn.understood': 'Compris',
    'other.text': 'Cette partie a avancé dans une autre fenêtre. Les coups joués ici ne sont plus enregistrés tant que vous n’avez pas choisi.',
    'btn.takeOther': 'Charger l’autre fenêtre',
    'btn.keepMine': 'Garder celle-ci',
    'restore.text': 'Une progression plus récente que la sauvegarde ({date}) a été gardée dans ce navigateur. La reprendre ?',
    'check.ok': 'Aucune erreur pour l’instant.',
    'check.errors.one': '{count} case ne correspond pas à la solution.',
    'check.errors.other': '{count} cases ne correspondent pas à la solution.',
    'check.complete': 'Grille complète et juste.',
    'line.row': 'ligne {index}',
    'line.col': 'colonne {index}',
    'sym.sun': 'soleil',
    'sym.moon': 'lune',
    'sym.empty': 'vide',
    'sym.sun.a': 'un soleil',
    'sym.moon.a': 'une lune',
    'sym.sun.one': '{count} soleil',
    'sym.sun.other': '{count} soleils',
    'sym.moon.one': '{count} lune',
    'sym.moon.other': '{count} lunes',
    'sym.sun.pl': 'soleils',
    'sym.moon.pl': 'lunes',
    'board.label': 'Grille de {size} sur {size}',
    'cell.label': 'Ligne {row}, colonne {col} : {state}{notes}',
    'cell.given': 'donnée',
    'cell.wrong': 'fausse',
    'cell.clash': 'trois à la suite',
    'cell.hint': 'case de l’indice',
    'cell.at': 'Ligne {row}, colonne {col}.',
    'cell.supposed': 'supposée',
    'cell.fixed': 'Cette case est donnée : elle ne peut pas changer.',
    'line.rowCounts': 'Ligne {index} : {suns}, {moons}.',
    'line.colCounts': 'Colonne {index} : {suns}, {moons}.',
    'btn.why': 'Pourquoi ?',
    'btn.nextStep': 'Étape suivante',
    'hint.nudge': 'Regardez la {line}.',
    'hint.suppose': 'Supposons {wrong} dans la case signalée, et suivons ce que cela entraîne.',
    'hint.then': 'Alors : {text}',
    'hint.broken.triple': 'La {line} aurait alors trois {symbolPl} à la suite.',
    'hint.broken.tooMany': 'La {line} aurait alors plus de {count} {symbolPl}.',
    'hint.broken.conflict': 'Dans la {line}, une même case devrait alors être à la fois un soleil et une lune.',
    'hint.broken.duplicate': 'La {line} serait alors identique à la {other}.',
    'hint.trialEnd': 'La supposition est donc fausse : la case signalée est {value}.',
    'row.label': 'Ligne {row}',
    'hint.pair': 'Dans la {line}, deux {symbolPl} se suivent : la case voisine signalée doit être {value}, sinon il y en aurait trois à la suite.',
    'hint.sandwich': 'Dans la {line}, la case signalée est entre deux {symbolPl} : elle doit être {value}, sinon il y en aurait trois à la suite.',
    'hint.count': 'La {line} a déjà ses {count} {symbolPl} : toutes ses cases libres sont des {valuePl}.',
    'hint.line': 'Dans la {line}, si la case signalée était {wrong}, il faudrait encore placer {needSun} et {needMoon} dans {free} cases libres, sans trois symboles identiques à la suite : impossible. C’est donc {value}.',
    'hint.duplicate': 'Si la case signalée était {wrong}, la {line} deviendrait identique à la {other}, déjà complète. Deux lignes ou deux colonnes ne peuvent pas être pareilles : c’est donc {value}.',
    'hint.trial': 'Supposons {wrong} dans la case signalée : en enchaînant les déductions simples, la {failLine} finit par enfreindre une règle. C’est donc {value}.',
    'hint.trialDup': 'Supposons {wrong} dans la case signalée : en enchaînant les déductions simples, la {failLine} devient identique à la {failOther}. C’est donc {value}.',
    'hint.mistakes.one': '{count} case ne correspond pas à la solution (marquée d’une croix) : corrigez-la avant de poursuivre.',
    'hint.mistakes.other': '{count} cases ne correspondent pas à la solution (marquées d’une croix) : corrigez-les avant de poursuivre.',
    'hint.reveal': 'Voici une case de la solution : {value}.',
    'hint.done': 'La grille est complète.',
    // Backups: offered when the save can't be read, and restored from Settings.
    'backups.open': 'Restaurer une sauvegarde',
    'backups.title': 'Restaurer une sauvegarde',
    'backups.launcher': 'Le lanceur garde une sauvegarde par jour joué, pendant 14 jours.',
    'backups.browser': 'Sans lanceur, ce navigateur garde une copie antérieure de la partie.',
    'backups.none': 'Aucune sauvegarde pour l’instant.',
    'backups.failed': 'La liste des sauvegardes n’a pas pu être lue.',
    'backups.of': 'Sauvegarde du {date}',
    'backups.kept': 'Copie gardée dans ce navigateur, du {date}',
    'backups.solved.one': '{count} grille résolue',
    'backups.solved.other': '{count} grilles résolues',
    'backups.holds': '{solved}, série de grilles du jour : {streak}',
    'backups.reading': 'Lecture…',
    'backups.unreadable': 'Illisible',
    'backups.restore': 'Restaurer',
    'backups.restoreAria': 'Restaurer : {what}',
    'backups.confirmTitle': 'Restaurer cette sauvegarde ?',
    'backups.confirm': '{what} : {holds}. La partie à l’écran est d’abord enregistrée, et gardée dans ce navigateur : elle sera dans cette liste pour y revenir.',
    'backups.foundTitle': 'Reprendre une sauvegarde ?',
    'backups.foundLauncher': 'Le lanceur n’a pas de sauvegarde lisible de la partie. La plus récente de ses sauvegardes, du {date}, contient : {holds}.',
    'backups.foundBrowser': 'La partie gardée dans ce navigateur n’a pas pu être lue. Une copie antérieure, du {date}, contient : {holds}.',
    'backups.takeIt': 'La restaurer',
    'backups.fresh': 'Nouvelle partie',
    'backups.failedRestore': 'Cette sauvegarde n’a pas pu être lue.',
    'status.restarted': 'Le lanceur a été redémarré : rechargez la page.',
  },
  en: {
    'app.title': 'Vorbelune - logic game',
    'app.tagline': 'Suns and moons',
    'btn.new': 'New game',
    'btn.daily': 'Daily puzzle',
    'btn.undo': 'Undo',
    'btn.redo': 'Redo',
    'btn.check': 'Check',
    'btn.hint': 'Hint',
    'btn.stats': 'Statistics',
    'btn.rules': 'Rules',
    'btn.settings': 'Settings',
    'settings.title': 'Settings',
    'settings.theme': 'Theme',
    'settings.theme.auto': 'Same as the system',
    'settings.theme.dark': 'Dark',
    'settings.theme.light': 'Light',
    'settings.contrast': 'High contrast',
    'settings.counters': 'Sun and moon counters',
    'settings.mistakes': 'Show mistakes as I play',
    'settings.sound': 'Sound and vibration',
    'settings.mistakesNote': 'A mistake shown, here or by Check, makes the game count as helped: no best time, streak unchanged.',
    'btn.quit': 'Quit',
    'btn.new.short': 'New',
    'btn.daily.short': 'Daily',
    'btn.stats.short': 'Stats',
    'btn.rules.short': 'Rules',
    'btn.settings.short': 'Settings',
    'btn.lang.short': 'Français',
    'btn.quit.short': 'Quit',
    'btn.lang': 'Français',
    'btn.lang.aria': 'Passer en français',
    'btn.close': 'Close',
    'btn.start': 'Play',
    'btn.cancel': 'Cancel',
    'btn.confirmQuit': 'Save and quit',
    'btn.apply': 'Place it',
    'btn.restore': 'Restore',
    'btn.discard': 'Dismiss',
    'btn.retry': 'Retry',
    'btn.replace': 'New game',
    'btn.keep': 'Keep playing',
    'btn.restart': 'Restart',
    'btn.pause': 'Pause',
    'btn.resume': 'Resume',
    'btn.zoom': 'Zoom the grid',
    'btn.resumeGame': 'Back to my game',
    'btn.share': 'Copy the result',
    'confirm.title': 'Game in progress',
    'confirm.replace': 'Your {puzzle} game in progress ({moves} moves) will be lost and its streak will end. Start a new game?',
    'confirm.restart': 'Clear your moves and start this puzzle again? The clock starts from zero.',
    'new.code': 'Puzzle code (optional)',
    'new.codeHint': 'For example 8e-k3x9q2: every puzzle shows its code in its title.',
    'code.bad': '“{code}” is not a puzzle code (for example 8e-k3x9q2).',
    'daily.done.none': 'Today’s puzzle is solved in {time}, with no hint.',
    'daily.done.one': 'Today’s puzzle is solved in {time}, with {count} hint.',
    'daily.done.other': 'Today’s puzzle is solved in {time}, with {count} hints.',
    'daily.next': 'The next one comes in {wait}.',
    'wait.hm': '{h} h {m} min',
    'wait.m': '{m} min',
    'wait.soon': 'less than a minute',
    'paused': 'Paused',
    'win.dailyStreak': 'Daily puzzles in a row: {streak}.',
    'share.text': 'Vorbelune · {what} · {result}',
    'share.copied': 'Result copied: paste it anywhere.',
    'stats.hinted': 'With hints',
    'stats.calendar': 'Daily puzzles, last five weeks',
    'stats.solvedDay': 'solved',
    'stats.missedDay': 'not solved',
    'gone.text': 'The Vorbelune launcher has stopped (closed from another window, or while the computer slept). You can keep playing: progress is kept in this browser, and starting Vorbelune again brings it back.',
    'diff.label': 'Difficulty',
    'diff.easy': 'Easy',
    'diff.medium': 'Medium',
    'diff.hard': 'Hard',
    'size.label': 'Size',
    'puzzle.label': '{size}×{size} · {difficulty}',
    'puzzle.daily': 'Daily puzzle · {date}',
    'puzzle.pastDaily': 'Puzzle of {date}, replayed',
    'new.pastDaily': 'Or the daily puzzle of a past date',
    'puzzle.seed': 'Puzzle #{seed}',
    'timer.label': 'Elapsed time',
    'new.title': 'New game',
    'new.daily': 'The daily puzzle is the same for everyone and changes at midnight.',
    'generating': 'Preparing the puzzle…',
    'rules.title': 'Rules',
    'lesson.title': 'First lesson',
    'lesson.offer': 'New here? A short lesson shows the rules and the first two tricks.',
    'lesson.take': 'Take the lesson',
    'lesson.decline': 'No thanks',
    'lesson.fromRules': 'Take the first lesson',
    'lesson.progress': 'Step {step} of {steps}',
    'lesson.next': 'Next',
    'lesson.finish': 'Start playing',
    'lesson.cell': 'Column {col}: {state}',
    'lesson.rule1.title': 'Rule 1: never three in a row',
    'lesson.rule1.text': 'Never three identical symbols side by side, in a row or a column. Fill the dashed cell (tap it: sun, then moon).',
    'lesson.rule1.right': 'Yes: a sun would have made three suns in a row.',
    'lesson.rule1.wrong': 'No: with a sun there would be three suns in a row.',
    'lesson.pair.title': 'Trick: the pair',
    'lesson.pair.text': 'Two identical symbols side by side: on each side, it has to be the other symbol. Fill both cells.',
    'lesson.pair.right': 'Right: suns on both sides of the two moons.',
    'lesson.pair.wrong': 'A moon next to the two moons would make three in a row.',
    'lesson.sandwich.title': 'Trick: the sandwich',
    'lesson.sandwich.text': 'An empty cell between two identical symbols gets the other symbol.',
    'lesson.sandwich.right': 'Good: between two suns, a moon.',
    'lesson.sandwich.wrong': 'A sun between the two suns would make three in a row.',
    'lesson.rule2.title': 'Rule 2: as many suns as moons',
    'lesson.rule2.text': 'Every row and every column has as many suns as moons: here 3 and 3. This row already has its 3 suns.',
    'lesson.rule2.right': 'Yes: the 3 suns were there, the rest are moons.',
    'lesson.rule2.wrong': 'That would make 4 suns in 6 cells.',
    'lesson.rule3.title': 'Rule 3: no two rows alike',
    'lesson.rule3.text': 'No two rows may be identical, nor two columns. Complete the second row without copying the first.',
    'lesson.rule3.right': 'Perfect: the other way would have copied the first row.',
    'lesson.rule3.wrong': 'This way copies the first row (or unbalances the row).',
    'lesson.done.title': 'That is all!',
    'lesson.done.text': 'With these three rules, the pair and the sandwich, easy puzzles are solved without guessing. The Hint button shows where to look when you are stuck.',
    'lesson.done.right': 'Enjoy the game!',
    'rules.fig1': 'Example: sun, sun, sun is not allowed; sun, sun, moon is.',
    'rules.fig2': 'Example: four suns in six cells is not allowed; three suns and three moons is.',
    'rules.fig3': 'Example: two identical rows are not allowed; the third, different one is.',
    'rules.goal': 'Fill every cell with a sun or a moon.',
    'rules.r1': 'Never three identical symbols side by side, in a row or a column.',
    'rules.r2': 'As many suns as moons in every row and every column.',
    'rules.r3': 'No two rows may be identical, nor two columns.',
    'rules.unique': 'Every puzzle has exactly one solution, found by deduction.',
    'rules.controls': 'Controls',
    'rules.mouse': 'Click or tap: empty → sun → moon. Right click: the other way. Drag to fill several cells.',
    'rules.keys': 'Arrows: move · Space or Enter: change · S or 1: sun · M or 2: moon · Delete or 0: clear',
    'rules.keys2': 'Ctrl+Z: undo · Ctrl+Y or Ctrl+Shift+Z: redo · H: hint · A: place the hint · C: count the row and column · V: check · N: new game · P: pause · ?: these rules',
    'stats.title': 'Statistics',
    'stats.played': 'Played',
    'stats.won': 'Solved',
    'stats.streak': 'Streak',
    'stats.bestStreak': 'Best streak',
    'stats.bestTimes': 'Best times',
    'stats.dailyLine': 'Played: {played} · solved: {won} · in a row: {streak} (best {best}).',
    'stats.none': '—',
    'quit.title': 'Quit Vorbelune?',
    'quit.text': 'The current game is saved; you will find it again next time.',
    'quit.done': 'Vorbelune has closed. You may close this window.',
    'quit.failed': 'The launcher does not answer: {error}. The game stays saved in this browser.',
    'win.title': 'Puzzle solved!',
    'win.alone': 'Solved in {time} with no help.',
    'win.helped': 'Solved in {time} with {help}.',
    'win.helpedNote': 'With help: no record, and the streak stays at {streak}.',
    'help.hints.one': '{count} hint',
    'help.hints.other': '{count} hints',
    'help.mistakes': 'mistakes shown',
    'help.and': ' and ',
    'win.best': 'Best time for this size: {time}.',
    'win.newBest': 'New record for this size!',
    'win.streak': 'Current streak ({difficulty}): {streak}.',
    'status.saved': 'Saved',
    'status.saving': 'Saving…',
    'status.failed': 'Saving failed: {error} Retrying in {seconds} s.',
    'status.unreachable': 'The launcher does not answer. Progress is kept in this browser; retrying in {seconds} s.',
    'status.local': 'No launcher: the game is saved in this browser.',
    'status.localFailed': 'Could not save in this browser.',
    'status.loadFailed': 'The save could not be read; starting a new game.',
    'unreadable.text': 'The game kept in this browser could not be read. It is set aside, untouched, and a new game starts: statistics and streaks start from zero.',
    'btn.understood': 'OK',
    'other.text': 'This game moved on in another window. Moves made here are not saved until you choose.',
    'btn.takeOther': 'Load the other window’s game',
    'btn.keepMine': 'Keep this one',
    'restore.text': 'Progress newer than the save ({date}) was kept in this browser. Restore it?',
    'check.ok': 'No mistakes so far.',
    'check.errors.one': '{count} cell does not match the solution.',
    'check.errors.other': '{count} cells do not match the solution.',
    'check.complete': 'Grid complete and correct.',
    'line.row': 'row {index}',
    'line.col': 'column {index}',
    'sym.sun': 'sun',
    'sym.moon': 'moon',
    'sym.empty': 'empty',
    'sym.sun.a': 'a sun',
    'sym.moon.a': 'a moon',
    'sym.sun.one': '{count} sun',
    'sym.sun.other': '{count} suns',
    'sym.moon.one': '{count} moon',
    'sym.moon.other': '{count} moons',
    'sym.sun.pl': 'suns',
    'sym.moon.pl': 'moons',
    'board.label': '{size} by {size} grid',
    'cell.label': 'Row {row}, column {col}: {state}{notes}',
    'cell.given': 'given',
    'cell.wrong': 'wrong',
    'cell.clash': 'three in a row',
    'cell.hint': 'hinted cell',
    'cell.at': 'Row {row}, column {col}.',
    'cell.supposed': 'supposed',
    'cell.fixed': 'This cell is given: it cannot change.',
    'line.rowCounts': 'Row {index}: {suns}, {moons}.',
    'line.colCounts': 'Column {index}: {suns}, {moons}.',
    'btn.why': 'Why?',
    'btn.nextStep': 'Next step',
    'hint.nudge': 'Look at {line}.',
    'hint.suppose': 'Suppose {wrong} in the marked cell, and follow what it forces.',
    'hint.then': 'Then: {text}',
    'hint.broken.triple': 'In {line}, there would then be three {symbolPl} in a row.',
    'hint.broken.tooMany': 'In {line}, there would then be more than {count} {symbolPl}.',
    'hint.broken.conflict': 'In {line}, one cell would then have to be both a sun and a moon.',
    'hint.broken.duplicate': 'Then {line} would be identical to {other}.',
    'hint.trialEnd': 'So the supposition is wrong: the marked cell is {value}.',
    'row.label': 'Row {row}',
    'hint.pair': 'In {line}, two {symbolPl} are side by side: the marked neighbour must be {value}, or there would be three in a row.',
    'hint.sandwich': 'In {line}, the marked cell sits between two {symbolPl}: it must be {value}, or there would be three in a row.',
    'hint.count': 'All {count} {symbolPl} of {line} are already placed: its free cells are all {valuePl}.',
    'hint.line': 'In {line}, if the marked cell were {wrong}, {needSun} and {needMoon} would still have to fit in {free} free cells without three identical symbols in a row: impossible. So it is {value}.',
    'hint.duplicate': 'If the marked cell were {wrong}, {line} would become identical to {other}, which is complete. No two rows or columns may be the same, so it is {value}.',
    'hint.trial': 'Suppose {wrong} in the marked cell: following the simple deductions, {failLine} ends up breaking a rule. So it is {value}.',
    'hint.trialDup': 'Suppose {wrong} in the marked cell: following the simple deductions, {failLine} becomes identical to {failOther}. So it is {value}.',
    'hint.mistakes.one': '{count} cell does not match the solution (marked with a cross): fix it before going on.',
    'hint.mistakes.other': '{count} cells do not match the solution (marked with a cross): fix them before going on.',
    'hint.reveal': 'Here is a cell of the solution: {value}.',
    'hint.done': 'The grid is complete.',
    // Backups: offered when the save can't be read, and restored from Settings.
    'backups.open': 'Restore a backup',
    'backups.title': 'Restore a backup',
    'backups.launcher': 'The launcher keeps one backup a day played, for 14 days.',
    'backups.browser': 'Without the launcher, this browser keeps one earlier copy of the game.',
    'backups.none': 'No backup yet.',
    'backups.failed': 'The list of backups could not be read.',
    'backups.of': 'Backup of {date}',
    'backups.kept': 'Copy kept in this browser, of {date}',
    'backups.solved.one': '{count} puzzle solved',
    'backups.solved.other': '{count} puzzles solved',
    'backups.holds': '{solved}, daily streak: {streak}',
    'backups.reading': 'Reading…',
    'backups.unreadable': 'Cannot be read',
    'backups.restore': 'Restore',
    'backups.restoreAria': 'Restore: {what}',
    'backups.confirmTitle': 'Restore this backup?',
    'backups.confirm': '{what}: {holds}. The game on screen is saved first, and kept in this browser: it will be in this list to come back to.',
    'backups.foundTitle': 'Restore a backup?',
    'backups.foundLauncher': 'The launcher holds no readable save of the game. Its newest backup, of {date}, holds: {holds}.',
    'backups.foundBrowser': 'The game kept in this browser could not be read. An earlier copy, of {date}, holds: {holds}.',
    'backups.takeIt': 'Restore it',
    'backups.fresh': 'Start afresh',
    'backups.failedRestore': 'This backup could not be read.',
    'status.restarted': 'The launcher was restarted: reload the page.',
  },
};

// French when the browser's language is French, English otherwise.
export function pickLanguage(navLang) {
  return typeof navLang === 'string' && navLang.toLowerCase().startsWith('fr') ? 'fr' : 'en';
}

export function t(lang, key, params) {
  const table = messages[lang] || messages.en;
  let s = table[key];
  if (s === undefined) s = messages.en[key];
  if (s === undefined) return key;
  if (params) s = s.replace(/\{(\w+)\}/g, (all, name) => (name in params ? String(params[name]) : all));
  return s;
}

// French puts 0 and 1 in the singular, English only 1.
export function pluralKey(lang, base, count) {
  const one = lang === 'fr' ? count <= 1 : count === 1;
  return `${base}.${one ? 'one' : 'other'}`;
}

export function tn(lang, base, count, params) {
  return t(lang, pluralKey(lang, base, count), { count, ...params });
}

// Times shown on the clock and in the records stop at this: a save from a
// broken clock must not fill the header with digits.
export const MAX_SHOWN_MS = (100 * 3600 - 1) * 1000;

export function formatDuration(ms) {
  if (!(ms <= MAX_SHOWN_MS)) return `${formatDuration(MAX_SHOWN_MS)}+`;
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const mm = h ? String(m).padStart(2, '0') : String(m);
  return (h ? `${h}:` : '') + `${mm}:${String(s).padStart(2, '0')}`;
}

// A wait in words, to the minute ("8 h 48 min"): read as a duration, where
// "8:48" would read as a time of day.
export function formatWait(lang, ms) {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  if (minutes < 1) return t(lang, 'wait.soon');
  const h = Math.floor(minutes / 60);
  return h ? t(lang, 'wait.hm', { h, m: minutes % 60 }) : t(lang, 'wait.m', { m: minutes });
}

// A YYYY-MM-DD day as each language writes it ("20 décembre 2026").
export function formatDate(lang, key) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key || '');
  if (!m) return String(key);
  return new Intl.DateTimeFormat(lang === 'fr' ? 'fr-FR' : 'en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' })
    .format(Date.UTC(+m[1], +m[2] - 1, +m[3]));
}

export function lineLabel(lang, n, k) {
  return k < n ? t(lang, 'line.row', { index: k + 1 }) : t(lang, 'line.col', { index: k - n + 1 });
}

const symKey = (v) => (v === 1 ? 'sun' : 'moon');

// Turns a hint from hints.js into a sentence.
export function formatHint(lang, hint, n) {
  const L = (k) => lineLabel(lang, n, k);
  const p = {};
  if (hint.line !== undefined) p.line = L(hint.line);
  if (hint.value) { p.value = t(lang, `sym.${symKey(hint.value)}.a`); p.valuePl = t(lang, `sym.${symKey(hint.value)}.pl`); }
  if (hint.wrong) p.wrong = t(lang, `sym.${symKey(hint.wrong)}.a`);
  if (hint.symbol) p.symbolPl = t(lang, `sym.${symKey(hint.symbol)}.pl`);
  switch (hint.technique) {
    case 'pair':
    case 'sandwich':
      return t(lang, `hint.${hint.technique}`, p);
    case 'count':
      return t(lang, 'hint.count', { ...p, count: hint.count });
    case 'line':
      return t(lang, 'hint.line', {
        ...p,
        needSun: tn(lang, 'sym.sun', hint.needSun),
        needMoon: tn(lang, 'sym.moon', hint.needMoon),
        free: hint.free,
      });
    case 'duplicate':
      return t(lang, 'hint.duplicate', { ...p, other: L(hint.other) });
    case 'trial':
      if (hint.failOther !== null && hint.failOther !== undefined) {
        return t(lang, 'hint.trialDup', { ...p, failLine: L(hint.failLine), failOther: L(hint.failOther) });
      }
      return t(lang, 'hint.trial', { ...p, failLine: L(hint.failLine) });
    case 'mistakes':
      return tn(lang, 'hint.mistakes', hint.count);
    case 'reveal':
      return t(lang, 'hint.reveal', p);
    default:
      return t(lang, 'hint.done');
  }
}

const cellAtText = (lang, i, n) => t(lang, 'cell.at', { row: Math.floor(i / n) + 1, col: (i % n) + 1 });
const symbolA = (lang, v) => t(lang, `sym.${symKey(v)}.a`);
const symbolPl = (lang, v) => t(lang, `sym.${symKey(v)}.pl`);

// One stage of a hint (see hintStages in hints.js) as a sentence. A stage
// about a cell names it by row and column first, so it can be found without
// seeing the marker.
export function formatHintStage(lang, h, s, n) {
  switch (s.kind) {
    case 'nudge':
      return t(lang, 'hint.nudge', { line: lineLabel(lang, n, s.line) });
    case 'suppose':
      return `${cellAtText(lang, s.cell, n)} ${t(lang, 'hint.suppose', { wrong: symbolA(lang, s.wrong) })}`;
    case 'step':
      return `${cellAtText(lang, s.cell, n)} ${t(lang, 'hint.then', { text: formatHint(lang, s.step, n) })}`;
    case 'broken': {
      const b = s.broken;
      const p = { line: lineLabel(lang, n, b.line), count: b.count };
      if (b.symbol) p.symbolPl = symbolPl(lang, b.symbol);
      if (b.other !== undefined) p.other = lineLabel(lang, n, b.other);
      return `${t(lang, `hint.broken.${b.kind}`, p)} ${t(lang, 'hint.trialEnd', { value: symbolA(lang, h.value) })}`;
    }
    default:
      return `${cellAtText(lang, h.cell, n)} ${formatHint(lang, h, n)}`;
  }
}
