import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Assets are served from the root of the embedded loopback server, so every
// URL in the built page is kept relative.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
