// Every text of the launcher page that has a Spanish and an English form.
// `tr` picks the English member for the locale "en" and the Spanish one otherwise.
import type { ValidityProblem } from './logic';

export type Locale = 'es' | 'en';
export type TextPair = readonly [es: string, en: string];

export function tr(locale: Locale, pair: TextPair): string {
  return locale === 'en' ? pair[1] : pair[0];
}

// Addresses named by the account dialog's registration help.
export const LOGIN_REDIRECT_URL = 'http://localhost:53682/callback';
export const APP_ID_REVIEW_URL = 'https://aka.ms/mce-reviewappid';

export const PHASE_TITLES: Record<string, TextPair> = {
  'version-json': ['Configurando Minecraft', 'Configuring Minecraft'],
  'client-jar': ['Descargando Minecraft', 'Downloading Minecraft'],
  libraries: ['Verificando bibliotecas', 'Checking libraries'],
  assets: ['Verificando recursos', 'Checking resources'],
  launch: ['Iniciando Minecraft', 'Starting Minecraft'],
  natives: ['Preparando dependencias nativas', 'Preparing native dependencies'],
  java: ['Preparando Java', 'Preparing Java'],
  done: ['Operación completada', 'Operation completed'],
};

export function phaseTitle(locale: Locale, phase: string): string {
  const pair = Object.prototype.hasOwnProperty.call(PHASE_TITLES, phase) ? PHASE_TITLES[phase] : undefined;
  return pair ? tr(locale, pair) : phase;
}

export function repairNeededText(locale: Locale, n: number): string {
  return locale === 'en'
    ? `${n} files need repair. Choose Install / Repair.`
    : `${n} archivos necesitan reparación. Pulsa Instalar / Reparar.`;
}

export function validityText(locale: Locale, p: ValidityProblem): string {
  const en = locale === 'en';
  switch (p.kind) {
    case 'min':
      return en ? `The minimum is ${p.min}.` : `El mínimo es ${p.min}.`;
    case 'max':
      return en ? `The maximum is ${p.max}.` : `El máximo es ${p.max}.`;
    case 'step':
      return en ? `Use ${p.min} plus a multiple of ${p.step}.` : `Usa ${p.min} más un múltiplo de ${p.step}.`;
    case 'whole':
      return en ? 'Use a whole number.' : 'Usa un número entero.';
    default:
      return en ? 'Enter a number.' : 'Escribe un número.';
  }
}

export function registrationHelp(locale: Locale): string {
  return locale === 'en'
    ? `Register a public desktop application, redirect ${LOGIN_REDIRECT_URL} and request approval at ${APP_ID_REVIEW_URL}. Do not use a client_secret. Guide: docs/VESSMARK-CLIENT.md.`
    : `Registra una aplicación pública de escritorio, redirect ${LOGIN_REDIRECT_URL} y solicita aprobación en ${APP_ID_REVIEW_URL}. No uses un client_secret. Guía: docs/VESSMARK-CLIENT.md.`;
}

export const T = {
  integrityVerified: ['Integridad verificada.', 'Integrity verified.'],
  installCompleted: ['Instalación completada y verificada.', 'Installation completed and verified.'],
  preparingMinecraft: ['Preparando Minecraft', 'Preparing Minecraft'],
  preparing: ['Preparando', 'Preparing'],
  noActiveDownloads: ['Sin descargas activas', 'No active downloads'],
  filesInStage: ['archivos de esta etapa', 'files in this stage'],
  cancelPreparation: ['Cancelar preparación', 'Cancel preparation'],
  versions: ['Versiones', 'Versions'],
  downloads: ['Descargas', 'Downloads'],
  settings: ['Configuración', 'Settings'],
  account: ['Cuenta', 'Account'],
  heroLabel: ['Inicio de Vessmark Client', 'Vessmark Client home'],
  heroLine1: ['Tu próximo', 'Your next'],
  heroLine2: ['mundo empieza aquí.', 'world starts here.'],
  heroParagraph: [
    'Explora, construye y vuelve a imaginar. Minecraft Java, en tu espacio.',
    'Explore, build and imagine again. Minecraft Java, in your space.',
  ],
  chooseVersion: ['Elige tu versión', 'Choose your version'],
  dockLabel: ['Instalación / perfil', 'Installation / profile'],
  selectVersion: ['Selecciona una versión', 'Select a version'],
  playing: ['Jugando', 'Playing'],
  starting: ['Iniciando', 'Starting'],
  downloading: ['Descargando', 'Downloading'],
  verifying: ['Verificando', 'Verifying'],
  retry: ['Reintentar', 'Retry'],
  play: ['Jugar', 'Play'],
  minecraftReady: ['Minecraft listo', 'Minecraft ready'],
  waitingForGame: ['Proceso iniciado; esperando al juego', 'Process started; waiting for game'],
  localProfile: ['Vanilla · Perfil local independiente', 'Vanilla · Independent local profile'],
  installAndSelect: ['Instala y selecciona una versión.', 'Install and select a version.'],
  connectToPlay: ['Conecta una cuenta con Minecraft Java para jugar.', 'Connect an account with Minecraft Java to play.'],
  xboxTitle: ['Inicio de sesión de Minecraft', 'Minecraft sign-in'],
  errorTitle: ['Error', 'Error'],
  xboxExplanation: [
    'Minecraft utiliza Microsoft y los servicios Xbox para validar tu cuenta antes de comprobar la licencia de Java Edition.',
    'Minecraft uses Microsoft and Xbox services to validate your account before checking the Java Edition license.',
  ],
  technicalDetails: ['Información técnica', 'Technical details'],
  close: ['Cerrar', 'Close'],
  versionsTitle: ['Versiones de Minecraft', 'Minecraft versions'],
  versionsDescription: [
    'Vanilla 1.18.2 y posteriores, desde el manifiesto oficial de Mojang.',
    'Vanilla 1.18.2 and later, from the official Mojang manifest.',
  ],
  searchVersion: ['Buscar versión', 'Search version'],
  refreshVersions: ['Actualizar versiones', 'Refresh versions'],
  filesDownloaded: ['Archivos descargados', 'Files downloaded'],
  use: ['Usar', 'Use'],
  verify: ['Verificar', 'Verify'],
  remove: ['Quitar', 'Remove'],
  repair: ['Reparar', 'Repair'],
  install: ['Instalar', 'Install'],
  versionsNote: [
    'Quitar una versión conserva los mundos de su perfil. La verificación completa se repite antes de jugar.',
    'Removing a version preserves its profile worlds. A full verification runs again before playing.',
  ],
  minRam: ['RAM mínima (MB)', 'Minimum RAM (MB)'],
  maxRam: ['RAM máxima (MB)', 'Maximum RAM (MB)'],
  javaAutomatic: ['Automático · runtime oficial compatible', 'Automatic · compatible official runtime'],
  customJavaPath: ['Ruta Java personalizada (opcional)', 'Custom Java path (optional)'],
  width: ['Ancho', 'Width'],
  height: ['Alto', 'Height'],
  fullscreen: ['Pantalla completa', 'Fullscreen'],
  gameDir: ['Directorio propio del juego', 'Dedicated game directory'],
  gameDirHint: [
    'La ruta debe terminar en vessmark-minecraft. Cambiarla conserva los datos anteriores; no los mueve. Cada versión guarda sus mundos en instances/<versión>.',
    'The path must end in vessmark-minecraft. Changing it preserves previous data without moving it. Each version stores worlds in instances/<version>.',
  ],
  saveSettings: ['Guardar configuración', 'Save settings'],
  accountTitle: ['Cuenta de Minecraft', 'Minecraft account'],
  accountDescription: ['Independiente de tu sesión de The Vessmark.', 'Independent from your The Vessmark session.'],
  disconnect: ['Desconectar cuenta', 'Disconnect account'],
  accountIntro: [
    'Usa una cuenta Microsoft con acceso a Minecraft Java Edition. La autenticación se abre en tu navegador y se comprueba la licencia.',
    'Use a Microsoft account with access to Minecraft Java Edition. Sign-in opens in your browser and ownership is verified.',
  ],
  clientIdLabel: ['Client ID público de tu aplicación Microsoft', 'Your Microsoft application public Client ID'],
  connectMicrosoft: ['Conectar con Microsoft', 'Connect with Microsoft'],
  downloadsTitle: ['Preparación y descargas', 'Preparation and downloads'],
  engineDiagnostics: ['Diagnóstico del motor', 'Engine diagnostics'],
  refreshLog: ['Actualizar registro', 'Refresh log'],
} as const satisfies Record<string, TextPair>;

// The path rules of the platform the page is built for (set by the build):
// the desktop judges the Java path by the same rules.
declare const __VESSMARK_PATH_STYLE__: 'windows' | 'posix';
const PATH_STYLE = __VESSMARK_PATH_STYLE__;

// Texts that are the same in both languages.
export const PRODUCT_NAME = 'Vessmark Client';
export const EDITION_LINE = 'Minecraft Java Edition ';
export const COMPONENT_VERSION = '/ 0.1.0';
export const EYEBROW = 'The Vessmark / Vanilla';
export const BRAND_MARK = 'THE VESSMARK';
export const OPTION_PREFIX = 'Vanilla · ';
export const CATALOGUE_SUBTITLE = 'Vanilla · Mojang';
export const JAVA_LABEL = 'Java';
export const SEARCH_PLACEHOLDER = '1.21…';
// A Java executable where the platform keeps one.
export const JAVA_PATH_PLACEHOLDER = PATH_STYLE === 'windows' ? 'C:\\…\\bin\\java.exe' : '/usr/lib/jvm/…/bin/java';
export const CLIENT_ID_PLACEHOLDER = '00000000-0000-0000-0000-000000000000';
export const ENGLISH_ERROR_LINE = 'The operation could not finish. Technical details are shown below.';

// The page's message catalogue, read through use-intl.
export const MESSAGES: Record<Locale, { common: { actions: { close: string } } }> = {
  es: { common: { actions: { close: 'Cerrar' } } },
  en: { common: { actions: { close: 'Close' } } },
};
