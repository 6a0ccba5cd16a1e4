// Page API of device.js (after lanthorn.js): lanthorn.device and lanthorn.appVersion.

declare namespace Lanthorn.Device {
  interface Info {
    /** The DMI vendor, or "unknown". */
    manufacturer: string;
    /** The device-tree model, the DMI product name, or the machine name ("x86_64"). */
    model: string;
    platform: 'Linux';
    /** The system's os-release VERSION_ID ("12"), or "unknown". */
    version: string;
    /** Stays the same for this installation of the application. */
    uuid: string;
    lanthorn: '6.2.0';
    /** True when the system reports a hypervisor. */
    isVirtual: boolean;
  }

  /**
   * The fields are filled before deviceready; null (and available false) when the service is missing.
   * Every promise rejects with a Lanthorn.LanthornError (the host's value on `detail`).
   */
  interface Api {
    available: boolean;
    manufacturer: string | null;
    model: string | null;
    platform: 'Linux' | null;
    version: string | null;
    uuid: string | null;
    lanthorn: string | null;
    isVirtual: boolean | null;
    getInfo(): Promise<Info>;
  }

  /** Each resolves with null when the application does not say. */
  interface AppVersionApi {
    getAppName(): Promise<string | null>;
    getPackageName(): Promise<string | null>;
    /** The short version, else the build. */
    getVersionNumber(): Promise<string | null>;
    getVersionCode(): Promise<string | null>;
  }
}

declare namespace Lanthorn {
  interface Bridge {
    readonly device: Lanthorn.Device.Api;
    readonly appVersion: Lanthorn.Device.AppVersionApi;
  }

  interface Services {
    Device: {
      getDeviceInfo: Call<[], Device.Info>;
    };
    AppVersion: {
      getAppName: Call<[], string | null>;
      getPackageName: Call<[], string | null>;
      getVersionNumber: Call<[], string | null>;
      getVersionCode: Call<[], string | null>;
    };
  }
}
