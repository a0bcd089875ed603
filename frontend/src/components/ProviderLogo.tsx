// Simple marks of our own that hint at each source; not the services' artwork.

export function ProviderLogo({ name, size = 36 }: { name: string; size?: number }) {
  const common = { width: size, height: size, viewBox: '0 0 40 40', 'aria-hidden': true } as const;
  switch (name) {
    case 'Box':
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#e8f1fd" />
          <rect x="9" y="13" width="22" height="15" rx="3" fill="none" stroke="#1b6ee6" strokeWidth="3" />
          <path d="M9 18h22" stroke="#1b6ee6" strokeWidth="3" />
        </svg>
      );
    case 'Dropbox':
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#e9efff" />
          <path d="m14 10-7 4.5 7 4.5 6-4.5zM26 10l-6 4.5 6 4.5 7-4.5zM14 19l-7 4.5 7 4.5 6-4.5zM26 19l-6 4.5 6 4.5 7-4.5z" fill="#2f5ff5" />
        </svg>
      );
    case 'Google Drive':
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#f1f6ee" />
          <path d="M16 9h8l9 16h-8z" fill="#f5b400" />
          <path d="M16 9 7 25l4 7 9-16z" fill="#1f9d55" />
          <path d="M11 32h18l4-7H15z" fill="#3b7be8" />
        </svg>
      );
    case 'OneDrive':
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#e6f2fb" />
          <path d="M12 28a6 6 0 0 1-.6-12 8 8 0 0 1 15.2-2A6.5 6.5 0 0 1 29 28z" fill="#1a7fd4" />
        </svg>
      );
    case 'SharePoint':
    case 'Sharepoint':
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#e3f4f2" />
          <circle cx="17" cy="16" r="8" fill="#0f8c7e" />
          <circle cx="25" cy="23" r="6" fill="#25b3a3" />
          <circle cx="17" cy="28" r="4" fill="#6fd1c5" />
        </svg>
      );
    default:
      return (
        <svg {...common}>
          <rect width="40" height="40" rx="10" fill="#eef0f6" />
          <rect x="8" y="10" width="24" height="16" rx="2.5" fill="none" stroke="#475069" strokeWidth="2.6" />
          <path d="M16 31h8M20 26v5" stroke="#475069" strokeWidth="2.6" strokeLinecap="round" />
        </svg>
      );
  }
}
