// Page API of keyboard.js (after lanthorn.js): window.Keyboard, also
// lanthorn.keyboard. The host window's keyboard stand-in shows while an
// editable element has focus (with --keyboard-height or LanthornKeyboardHeight).

declare namespace Lanthorn.Keyboard {
  type ResizeMode = 'native' | 'body' | 'fennel' | 'none';

  interface Api {
    /** True between keyboardDidShow and keyboardDidHide. */
    isVisible: boolean;
    /** Scroll to the top when the keyboard has hidden. */
    automaticScrollToTopOnHiding: boolean;
    /** Whether text fields show an accessory bar (state only on the desktop); without an argument, only asks. */
    hideFormAccessoryBar(hide?: boolean, success?: (hidden: boolean) => void): void;
    /** Takes the focus from the editable element, which hides the keyboard. */
    hide(): void;
    /** Does nothing: the keyboard shows when an editable element takes focus. */
    show(): void;
    /** "native" shrinks the web view, "body" / "fennel" resize document.body / the fnl-app element; anything else: none. */
    setResizeMode(mode: ResizeMode | string): void;
    /** "dark" or "light" (state only on the desktop). */
    setKeyboardStyle(style: string): void;
    /** true: the document itself does not scroll (elements with overflow still do). */
    disableScroll(disable: boolean): void;

    fireOnShowing(height: number): void;
    fireOnShow(height: number): void;
    fireOnHiding(): void;
    fireOnHide(): void;
    fireOnResize(height: number, screenHeight: number, element: HTMLElement | null): void;
  }

  interface KeyboardEvent extends Event {
    /** Pixels, on keyboardWillShow and keyboardDidShow. */
    keyboardHeight?: number;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly keyboard: Lanthorn.Keyboard.Api;
  }

  interface Services {
    Keyboard: {
      hideFormAccessoryBar: Call<[] | [0 | 1], boolean>;
      hide: Call<[], void>;
      setResizeMode: Call<[string], void>;
      keyboardStyle: Call<[string], void>;
      disableScroll: Call<[boolean], void>;
    };
  }
}

interface Window {
  Keyboard: Lanthorn.Keyboard.Api;
}
